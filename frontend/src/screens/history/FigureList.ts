// Figures as label, value and one line beneath: what the figure means, or, when it is the
// dash, why it is missing.
import { html } from "../../components/html.ts";
import type { Figure } from "./figures.ts";

export function FigureList({ figures, label, testId }: { figures: Figure[]; label: string; testId?: string }) {
  return html`<dl class="figures" aria-label=${label} data-testid=${testId}>
    ${figures.map((item) => html`<div key=${item.key} class="figure" data-figure=${item.key}>
      <dt>${item.label}</dt>
      <dd class=${`figure-value ${item.className ?? ""}`}>${item.text}</dd>
      ${item.reason
        ? html`<dd class="figure-note reason">${item.reason}</dd>`
        : item.explanation ? html`<dd class="figure-note">${item.explanation}</dd>` : null}
    </div>`)}
  </dl>`;
}
