// The overview: summary cards (P/L over priced holdings when some lack a price), the
// Today panel (the one thing to act on and the nearest dated event), the allocation donut whose slices open the holdings of that type, the index strip and the
// gold prices with their history.
import type { HoldingView, Summary } from "../../api/types.ts";
import { Amount } from "../../components/Amount.ts";
import { ChartCanvas } from "../../components/Chart.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonCards } from "../../components/Skeleton.ts";
import { ASSET_TYPE_COLORS, assetTypeLabel } from "../../format/labels.ts";
import { baht, gainClass, isNumber, percent, share, signedBaht } from "../../format/numbers.ts";
import { holdingsOf, portfolio } from "../../state/portfolio.ts";
import { useStore } from "../../state/store.ts";
import { navigate } from "../../shell/router.ts";
import { markOverviewFigures } from "../../shell/timings.ts";
import { GoldPanel } from "./GoldPanel.ts";
import { IndexStrip } from "./IndexStrip.ts";
import { pricedTotals } from "./priced.ts";
import { TodayPanel } from "./TodayPanel.ts";
import { RentOverview } from "../property/RentOverview.ts";

function Card({ title, value, detail, valueClass = "", testId }: {
  title: string; value: string; detail?: unknown; valueClass?: string; testId: string;
}) {
  return html`<div class="card" data-testid=${testId}>
    <div class="card-title">${title}</div>
    <div class=${`card-value ${valueClass}`}><${Amount} text=${value} /></div>
    ${detail ? html`<div class="card-detail">${detail}</div>` : null}
  </div>`;
}

function SummaryCards({ summary, holdings }: { summary: Summary; holdings: HoldingView[] }) {
  const priced = pricedTotals(holdings);
  const partial = priced.unpriced.length > 0;
  const pl = partial ? priced.pl : summary.total_unrealized_pl_thb;
  const plPct = partial ? priced.plPct : summary.total_unrealized_pl_pct;
  const cashflow = summary.cashflow;
  return html`<section class="cards" aria-label="สรุปพอร์ต">
    <${Card} testId="card-market-value" title="มูลค่าตลาดรวม" value=${baht(summary.total_market_value_thb)}
      detail=${partial ? `ไม่รวม ${priced.unpriced.length} รายการที่ไม่มีราคา` : "มูลค่าสินทรัพย์ที่ถือ (บาท)"} />
    <${Card} testId="card-cost" title="ต้นทุนรวม" value=${baht(summary.total_cost_thb)} detail="ต้นทุนเฉลี่ย × จำนวน" />
    <${Card} testId="card-pl" title="กำไร/ขาดทุนที่ยังไม่รับรู้" value=${signedBaht(pl)} valueClass=${gainClass(pl)}
      detail=${html`<span class=${gainClass(pl)}>${percent(plPct)}</span>${partial
        ? html` · <span class="tag warn" data-testid="unpriced-count">${priced.unpriced.length} รายการไม่มีราคา</span>
            <span class="muted"> คิดเฉพาะรายการที่มีราคา</span>`
        : null}`} />
    <${Card} testId="card-net-worth" title="ความมั่งคั่งสุทธิ" value=${baht(summary.net_worth_thb)}
      detail=${html`สินทรัพย์ <${Amount} text=${baht(summary.total_assets_thb)} /> − หนี้สิน <${Amount} text=${baht(summary.total_liabilities_thb)} />`} />
    ${cashflow && isNumber(cashflow.income_monthly_thb)
      ? html`<${Card} testId="card-income" title="รายรับต่อเดือน (ประมาณ)" value=${baht(cashflow.income_monthly_thb)}
          detail=${html`สุทธิหลังรายจ่าย <${Amount} text=${signedBaht(cashflow.net_monthly_thb)} />`} />`
      : null}
  </section>`;
}

function Allocation({ summary, holdings }: { summary: Summary; holdings: HoldingView[] }) {
  const buckets = Object.entries(summary.by_asset_type ?? {})
    .filter(([, bucket]) => bucket.count > 0)
    .sort((a, b) => (b[1].market_value_thb || 0) - (a[1].market_value_thb || 0));
  if (!buckets.length) return html`<p class="empty">ยังไม่มีสินทรัพย์ กด “+ เพิ่มสินทรัพย์” เพื่อเริ่มต้น</p>`;
  const unpricedByType = new Map<string, number>();
  for (const holding of pricedTotals(holdings).unpriced) {
    unpricedByType.set(holding.asset_type, (unpricedByType.get(holding.asset_type) ?? 0) + 1);
  }
  const slices = buckets.filter(([, bucket]) => bucket.market_value_thb > 0);
  const open = (type: string) => navigate("holdings", { type });
  return html`<div class="allocation">
    <${ChartCanvas}
      label=${`สัดส่วนตามประเภท: ${slices.map(([type, bucket]) => `${assetTypeLabel(type)} ${share(bucket.pct_of_portfolio)}`).join(", ")}`}
      height=${200}
      deps=${[slices.map(([type, bucket]) => `${type}:${bucket.market_value_thb}`).join("|")]}
      onSlice=${(index: number) => {
        const slice = slices[index];
        if (slice) open(slice[0]);
      }}
      config=${() => ({
        type: "doughnut",
        data: {
          labels: slices.map(([type]) => assetTypeLabel(type)),
          datasets: [{ data: slices.map(([, bucket]) => bucket.market_value_thb), backgroundColor: slices.map(([type]) => ASSET_TYPE_COLORS[type] ?? "#94a3b8"), borderWidth: 0 }],
        },
        options: { cutout: "62%", plugins: { tooltip: { enabled: true } } },
      })}
    />
    <table class="allocation-table" aria-label="สัดส่วนตามประเภทสินทรัพย์">
      <thead><tr><th scope="col">ประเภท</th><th scope="col" class="num">สัดส่วน</th><th scope="col" class="num">มูลค่า</th><th scope="col" class="num">กำไร/ขาดทุน</th></tr></thead>
      <tbody>
        ${buckets.map(([type, bucket]) => {
          const unpriced = unpricedByType.get(type) ?? 0;
          return html`<tr key=${type}>
            <td>
              <span class="dot" style=${{ background: ASSET_TYPE_COLORS[type] ?? "#94a3b8" }}></span>
              <a href=${`#/holdings?type=${type}`} class="link">${assetTypeLabel(type)}</a>
              ${unpriced ? html`<span class="tag warn">ไม่มีราคา ${unpriced}</span>` : null}
            </td>
            <td class="num">${share(bucket.pct_of_portfolio)}</td>
            <td class="num"><${Amount} text=${baht(bucket.market_value_thb)} /></td>
            ${unpriced === bucket.count
              ? html`<td class="num muted">–</td>`
              : html`<td class=${`num ${gainClass(bucket.pl_thb)}`}><${Amount} text=${signedBaht(bucket.pl_thb)} /></td>`}
          </tr>`;
        })}
      </tbody>
    </table>
  </div>`;
}

export function OverviewScreen() {
  const state = useStore(portfolio);
  const payload = state.payload;
  if (payload) markOverviewFigures();
  return html`<div class="screen" data-screen="overview">
    <${FailureNotice} failure=${state.failure} prefix="โหลดข้อมูลพอร์ตไม่ได้: " />
    <${IndexStrip} />
    ${payload
      ? html`<${SummaryCards} summary=${payload.summary} holdings=${holdingsOf(state)} />`
      : html`<${SkeletonCards} />`}
    ${payload ? html`<${TodayPanel} version=${state.receivedAt} />` : null}
    <div class="columns">
      <section class="panel" aria-labelledby="allocation-title">
        <h2 id="allocation-title">สัดส่วนตามประเภทสินทรัพย์</h2>
        ${payload ? html`<${Allocation} summary=${payload.summary} holdings=${holdingsOf(state)} />` : html`<div class="skeleton-chart" aria-hidden="true"></div>`}
      </section>
      <${GoldPanel} />
    </div>
    ${payload ? html`<${RentOverview} holdings=${holdingsOf(state)} />` : null}
  </div>`;
}
