// Today's Thai gold prices and the gold price history (baht per baht-weight).
import { endpoints } from "../../api/endpoints.ts";
import { ChartCanvas } from "../../components/Chart.ts";
import { DetailDisclosure, FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { useLoad } from "../../components/useLoad.ts";
import { formatDate } from "../../format/dates.ts";
import { money } from "../../format/numbers.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";

export function GoldPanel() {
  const prices = useLoad(() => endpoints.goldPrices());
  const history = useLoad(() => endpoints.goldHistory(90));
  const { era } = useStore(preferences);
  const series = history.data?.series ?? [];
  const gold = prices.data;
  return html`<section class="panel" aria-labelledby="gold-title" data-testid="gold-panel">
    <div class="panel-head">
      <h2 id="gold-title">ราคาทองคำวันนี้</h2>
      <button type="button" class="link" onClick=${() => { prices.reload(); history.reload(); }}>โหลดใหม่</button>
    </div>
    ${prices.loading && !gold ? html`<${SkeletonLines} lines=${3} />` : null}
    <${FailureNotice} failure=${prices.failure} prefix="โหลดราคาทองไม่ได้: " />
    ${gold && gold.error
      ? html`<div class="notice warn"><p>ดึงราคาทองไม่ได้ในขณะนี้</p><${DetailDisclosure} detail=${gold.error} /></div>`
      : null}
    ${gold && !gold.error
      ? html`<table class="gold" aria-label="ราคาทองคำ บาทละ">
          <thead><tr><th scope="col">บาทละ</th><th scope="col" class="num">รับซื้อ</th><th scope="col" class="num">ขายออก</th></tr></thead>
          <tbody>
            <tr><td>ทองคำแท่ง 96.5%</td><td class="num">${money(gold.bar_buy)}</td><td class="num">${money(gold.bar_sell)}</td></tr>
            <tr><td>ทองรูปพรรณ 96.5%</td><td class="num">${money(gold.ornament_buy)}</td><td class="num">${money(gold.ornament_sell)}</td></tr>
          </tbody>
        </table>
        ${gold.updated ? html`<p class="muted small">ประกาศ: ${gold.updated}</p>` : null}`
      : null}
    ${series.length > 1
      ? html`<h3>ราคาทองย้อนหลัง ${series.length} วัน (ประมาณจากราคาทองโลก)</h3>
          <${ChartCanvas}
            label=${`ราคาทองย้อนหลัง จาก ${money(series[0]!.price_thb)} เป็น ${money(series[series.length - 1]!.price_thb)} บาท`}
            height=${160}
            deps=${[series.length, series[series.length - 1]?.date, era]}
            config=${() => ({
              type: "line",
              data: {
                labels: series.map((point) => formatDate(point.date, era)),
                datasets: [{ data: series.map((point) => point.price_thb), borderColor: "#eab308", backgroundColor: "rgba(234,179,8,0.15)", fill: true, pointRadius: 0, tension: 0.25 }],
              },
              options: { plugins: { legend: { display: false } }, scales: { x: { ticks: { maxTicksLimit: 5 } } } },
            })}
          />`
      : null}
  </section>`;
}
