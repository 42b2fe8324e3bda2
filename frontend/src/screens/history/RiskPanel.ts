// The risk figures of the chosen period, each with one line on what it means.
import { endpoints } from "../../api/endpoints.ts";
import { DetailDisclosure, FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { useLoad } from "../../components/useLoad.ts";
import { formatDate } from "../../format/dates.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { analysisErrorText, riskFigures } from "./figures.ts";
import { FigureList } from "./FigureList.ts";
import type { Period } from "./periods.ts";

export function RiskPanel({ period, ticker, version }: { period: Period; ticker: string; version: number }) {
  const { era } = useStore(preferences);
  const load = useLoad(() => endpoints.risk(period, ticker), [period, ticker, version]);
  const risk = load.data;
  return html`<section class="panel" aria-labelledby="risk-title" data-testid="risk-panel">
    <div class="panel-head">
      <h2 id="risk-title">ความเสี่ยง</h2>
      ${risk?.start ? html`<span class="muted small">${formatDate(risk.start, era)} – ${formatDate(risk.end, era)} · ${risk.obs_days} วัน</span>` : null}
    </div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดตัวเลขความเสี่ยงไม่ได้: " />
    ${load.loading && !risk ? html`<${SkeletonLines} lines=${6} />` : null}
    ${risk?.error
      ? html`<div class="notice info" data-testid="risk-error"><p>${analysisErrorText(risk.error)}</p><${DetailDisclosure} detail=${risk.error} /></div>`
      : null}
    ${risk && !risk.error ? html`<${FigureList} label="ตัวเลขความเสี่ยง" testId="risk-figures" figures=${riskFigures(risk, era)} />` : null}
  </section>`;
}
