// The income calendar: monthly bars of actual and estimated income, the block totals and
// the coming payments.
import { ChartCanvas, themeColor } from "../../../components/Chart.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { SkeletonLines } from "../../../components/Skeleton.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { baht } from "../../../format/numbers.ts";
import { comingEvents, incomeApi, monthBars } from "./api.ts";

const TYPE_LABELS: Record<string, string> = {
  mf_dividend: "ปันผลกองทุน",
  equity_dividend: "ปันผลหุ้น",
  coupon: "ดอกเบี้ยพันธบัตร",
  rental_income: "ค่าเช่า",
  dividend_estimate: "ปันผล (ประมาณ)",
  ad_revenue: "รายได้ธุรกิจ",
};

function localToday(): string {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
}

export function IncomeCalendarPanel() {
  const load = useLoad(() => incomeApi.calendar(12), []);
  const calendar = load.data;
  const bars = calendar ? monthBars(calendar) : [];
  const coming = calendar ? comingEvents(calendar, localToday()) : [];
  return html`<section class="panel" aria-labelledby="income-title" data-testid="income-calendar">
    <div class="panel-head"><h2 id="income-title">ปฏิทินรายได้</h2></div>
    <${FailureNotice} failure=${load.failure} prefix="โหลดปฏิทินรายได้ไม่ได้: " />
    ${load.loading && !calendar ? html`<${SkeletonLines} lines=${6} />` : null}
    ${calendar
      ? html`<p>รวม ${baht(calendar.total_income_thb)} · เฉลี่ยต่อเดือน ${baht(calendar.monthly_avg_thb)}
            (จริง <span data-testid="income-actual-total">${baht(calendar.actual.total_thb)}</span>,
            ประมาณ ${baht(calendar.estimated.total_thb)})</p>
          <${ChartCanvas} label="รายได้รายเดือน จริงและประมาณ" testId="income-bars" deps=${[calendar]} config=${() => ({
            type: "bar",
            data: {
              labels: bars.map((bar) => bar.month),
              datasets: [
                { label: "จริง", data: bars.map((bar) => bar.actual), backgroundColor: themeColor("--accent", "#2563eb") },
                { label: "ประมาณ", data: bars.map((bar) => bar.estimated), backgroundColor: themeColor("--muted", "#94a3b8") },
              ],
            },
            options: { scales: { x: { stacked: true }, y: { stacked: true } } },
          })} />
          <h3>รายการที่กำลังจะมาถึง</h3>
          ${coming.length
            ? html`<ul class="plain-list" data-testid="income-coming">${coming.map((event) => html`<li key=${`${event.date}-${event.type}-${event.holding_id}`}>
                ${event.date} · ${TYPE_LABELS[event.type] ?? event.type} · ${event.symbol || event.name || ""} · ${baht(event.amount_thb)}
                ${event.actual === false ? html` <span class="muted small">(ประมาณ)</span>` : null}
              </li>`)}</ul>`
            : html`<p class="muted">ยังไม่มีรายการ</p>`}
          <p class="muted small">${calendar.actual.note}</p>`
      : null}
  </section>`;
}
