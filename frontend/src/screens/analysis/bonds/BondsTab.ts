// Bonds: coupons of the coming twelve months by month, each bond's yield to maturity,
// modified duration and next coupon, and the portfolio's yearly coupon and duration.
import { taxAlerts, type BondRow } from "../../../api/taxAlerts.ts";
import { Amount, HIDDEN_AMOUNT } from "../../../components/Amount.ts";
import { ChartCanvas, themeColor } from "../../../components/Chart.ts";
import { DataTable, type Column } from "../../../components/DataTable.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { formatDate, type Era } from "../../../format/dates.ts";
import { baht, coupon, decimal, DASH, quantity } from "../../../format/numbers.ts";
import { preferences } from "../../../state/preferences.ts";
import { useStore } from "../../../state/store.ts";
import { couponMonths } from "./couponMonths.ts";

const MISSING_LABELS: Record<string, string> = { maturity_date: "วันครบกำหนด", coupon_rate: "อัตราดอกเบี้ย", face_value: "มูลค่าที่ตราไว้" };

function columns(era: Era): Column<BondRow>[] {
  return [
    { key: "symbol", label: "พันธบัตร", render: (row) => row.symbol, value: (row) => row.symbol },
    { key: "maturity", label: "ครบกำหนด", render: (row) => formatDate(row.maturity_date ?? null, era), value: (row) => row.maturity_date ?? "9999" },
    { key: "coupon", label: "ดอกเบี้ย", numeric: true, render: (row) => coupon(row.coupon_rate_pct ?? null), value: (row) => row.coupon_rate_pct ?? -1 },
    { key: "ytm", label: "YTM", numeric: true, render: (row) => html`<span data-testid=${`ytm-${row.holding_id}`}>${row.ytm_pct == null ? DASH : `${decimal(row.ytm_pct, 3)}%`}</span>`, value: (row) => row.ytm_pct ?? -1 },
    { key: "duration", label: "Mod. duration", numeric: true, render: (row) => (row.modified_duration == null ? DASH : decimal(row.modified_duration, 2)), value: (row) => row.modified_duration ?? -1 },
    { key: "next", label: "คูปองถัดไป", numeric: true, render: (row) => (row.next_coupon_in_days == null ? DASH : row.next_coupon_in_days < 0 ? "ครบกำหนดแล้ว" : `อีก ${row.next_coupon_in_days} วัน`), value: (row) => row.next_coupon_in_days ?? 99999 },
    { key: "income", label: "ดอกเบี้ยต่อปี", numeric: true, render: (row) => html`<${Amount} text=${row.annual_coupon_income_native == null ? DASH : decimal(row.annual_coupon_income_native)} />`, value: (row) => row.annual_coupon_income_native ?? 0 },
    { key: "missing", label: "ข้อมูลที่ขาด", render: (row) => (row.missing.length ? html`<span class="tag warn">${row.missing.map((field) => MISSING_LABELS[field] ?? field).join(", ")}</span>` : "") },
  ];
}

export function BondsTab({ era }: { era: Era }) {
  const bonds = useLoad(() => taxAlerts.bonds());
  const { hideAmounts } = useStore(preferences);
  const data = bonds.data;
  const months = data ? couponMonths(data.bonds, data.today) : [];
  return html`<section class="panel" aria-labelledby="bonds-title" data-testid="bonds-panel">
    <div class="panel-head"><h2 id="bonds-title">พันธบัตร</h2></div>
    <${FailureNotice} failure=${bonds.failure} prefix="โหลดข้อมูลไม่ได้: " />
    ${data ? html`<div class="cards">
        <div class="card"><div class="muted small">ดอกเบี้ยรับต่อปี (ก่อนภาษี)</div><div class="big" data-testid="bonds-coupon"><${Amount} text=${baht(data.total_annual_coupon_thb)} /></div></div>
        <div class="card"><div class="muted small">Duration ถัวเฉลี่ย</div><div class="big" data-testid="bonds-duration">${data.weighted_duration == null ? DASH : decimal(data.weighted_duration, 2)}</div></div>
        <div class="card"><div class="muted small">จำนวนพันธบัตร</div><div class="big">${quantity(data.count)}</div></div>
      </div>
      ${data.count ? html`<h3>ดอกเบี้ยรับ 12 เดือนข้างหน้า</h3>
        <${ChartCanvas} label="ดอกเบี้ยรับรายเดือน" testId="coupon-chart" deps=${[data, hideAmounts]} config=${() => ({
          type: "bar" as const,
          data: { labels: months.map((month) => month.month), datasets: [{ label: "ดอกเบี้ย", data: months.map((month) => month.amount), backgroundColor: themeColor("--accent", "#1d4ed8") }] },
          options: { plugins: { legend: { display: false }, tooltip: { callbacks: { label: (item: { raw: unknown }) => (hideAmounts ? HIDDEN_AMOUNT : baht(Number(item.raw))) } } },
            scales: { y: { ticks: { display: !hideAmounts } } } },
        })} />` : null}
      <${DataTable} label="พันธบัตร" testId="bonds-table" columns=${columns(era)} rows=${data.bonds}
        rowKey=${(row: BondRow) => row.holding_id} rowName=${(row: BondRow) => row.symbol} empty="ยังไม่มีพันธบัตร" />` : null}
  </section>`;
}
