// One holding's value and cost over time, in its detail dialog.
import { endpoints } from "../../api/endpoints.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { useLoad } from "../../components/useLoad.ts";
import { useState } from "preact/hooks";
import { periodStart, type Period } from "./periods.ts";
import { PeriodChips } from "./PeriodChips.ts";
import { ValueChart } from "./ValueChart.ts";

export function HoldingHistory({ holdingId, name }: { holdingId: number; name: string }) {
  const [period, setPeriod] = useState<Period>("1Y");
  const load = useLoad(() => endpoints.holdingHistory(holdingId, periodStart(period, new Date())), [holdingId, period]);
  const points = (load.data?.series ?? []).map((point) => ({ date: point.date, value: point.mv_thb, cost: point.cost_total_thb }));
  return html`<section aria-labelledby="holding-history-title" data-testid="holding-history">
    <div class="panel-head">
      <h3 id="holding-history-title">มูลค่าย้อนหลัง (บาท)</h3>
      <${PeriodChips} value=${period} label="ช่วงเวลาของกราฟ" testId="holding-periods" onPick=${setPeriod} />
    </div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดประวัติไม่ได้: " />
    ${load.loading && !load.data ? html`<div class="skeleton-chart" aria-hidden="true"></div>` : null}
    ${load.data && points.length === 0
      ? html`<p class="muted small" data-testid="holding-history-empty">ยังไม่มีประวัติของรายการนี้ในช่วงนี้ โปรแกรมบันทึกมูลค่าทุกวันเวลา 17:30 น.</p>`
      : null}
    ${points.length ? html`<${ValueChart} points=${points} name=${`มูลค่าของ ${name}`} testId="holding-chart" height=${180} />` : null}
  </section>`;
}
