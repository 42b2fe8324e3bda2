// The period switch of the history charts: one pressed button at a time.
import { html } from "../../components/html.ts";
import { PERIOD_LABELS, PERIODS, type Period } from "./periods.ts";

export function PeriodChips({ value, onPick, label, testId }: {
  value: Period; onPick: (period: Period) => void; label: string; testId?: string;
}) {
  return html`<div class="chips" role="group" aria-label=${label} data-testid=${testId}>
    ${PERIODS.map((period) => html`<button key=${period} type="button" data-period=${period}
      class=${`chip ${period === value ? "active" : ""}`} aria-pressed=${period === value ? "true" : "false"}
      title=${PERIOD_LABELS[period]} onClick=${() => onPick(period)}>${period}</button>`)}
  </div>`;
}
