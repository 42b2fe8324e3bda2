// Realised gains by year: executed sales at the holding's current average cost. Sales of
// holdings sold out completely have no cost basis and are left out of the total.
import { taxAlerts, type RealizedRow } from "../../../api/taxAlerts.ts";
import { Amount } from "../../../components/Amount.ts";
import { DataTable, type Column } from "../../../components/DataTable.ts";
import { FailureNotice } from "../../../components/FailureNotice.ts";
import { html } from "../../../components/html.ts";
import { useLoad } from "../../../components/useLoad.ts";
import { formatDate, type Era } from "../../../format/dates.ts";
import { DASH, decimal, gainClass, quantity, signedMoney } from "../../../format/numbers.ts";

function columns(era: Era): Column<RealizedRow>[] {
  return [
    { key: "date", label: "วันที่ขาย", render: (row) => formatDate(row.date, era), value: (row) => row.date },
    { key: "symbol", label: "สินทรัพย์", render: (row) => row.symbol, value: (row) => row.symbol },
    { key: "units", label: "หน่วย", numeric: true, render: (row) => quantity(row.units), value: (row) => row.units },
    { key: "proceeds", label: "เงินที่ได้", numeric: true, render: (row) => html`<${Amount} text=${`${decimal(row.proceeds_native)} ${row.ccy}`} />`, value: (row) => row.proceeds_native },
    { key: "basis", label: "ต้นทุน", numeric: true, render: (row) => (row.cost_basis_native === null ? html`<span class="muted" title="ขายหมดแล้ว ไม่มีต้นทุนเฉลี่ยให้คำนวณ">ไม่ทราบ</span>` : html`<${Amount} text=${decimal(row.cost_basis_native)} />`), value: (row) => row.cost_basis_native ?? 0 },
    { key: "gain", label: "กำไร/ขาดทุน", numeric: true, render: (row) => (row.realized_gain_native === null ? DASH : html`<span class=${gainClass(row.realized_gain_native)}><${Amount} text=${signedMoney(row.realized_gain_native)} /></span>`), value: (row) => row.realized_gain_native ?? 0 },
  ];
}

export function RealizedTab({ era, year, onYear }: { era: Era; year: number; onYear: (year: number) => void }) {
  const realized = useLoad(() => taxAlerts.realized(year), [year]);
  const thisYear = new Date().getFullYear();
  const years = Array.from({ length: 6 }, (_, i) => thisYear - i);
  const data = realized.data;
  return html`<section class="panel" aria-labelledby="realized-title" data-testid="realized-panel">
    <div class="panel-head"><h2 id="realized-title">กำไรที่ขายแล้ว ปี ${era === "be" ? year + 543 : year}</h2>
      <div class="chips" role="group" aria-label="ปี">
        ${years.map((option) => html`<button key=${option} type="button" class=${`chip ${option === year ? "active" : ""}`}
          aria-pressed=${option === year ? "true" : "false"} data-year=${option} onClick=${() => onYear(option)}>${era === "be" ? option + 543 : option}</button>`)}
      </div></div>
    <${FailureNotice} failure=${realized.failure} prefix="โหลดรายการไม่ได้: " />
    ${data ? html`<div class="cards">
        <div class="card"><div class="muted small">จำนวนรายการขาย</div><div class="big" data-testid="realized-count">${data.count}</div></div>
        <div class="card"><div class="muted small">เงินที่ได้รวม</div><div class="big"><${Amount} text=${decimal(data.total_proceeds_native)} /></div></div>
        <div class="card"><div class="muted small">กำไร/ขาดทุนรวม (โดยประมาณ)</div>
          <div class=${`big ${gainClass(data.total_realized_gain_native)}`} data-testid="realized-total"><${Amount} text=${signedMoney(data.total_realized_gain_native)} /></div></div>
      </div>
      <${DataTable} label="รายการขาย" testId="realized-table" columns=${columns(era)} rows=${data.transactions}
        rowKey=${(row: RealizedRow) => `${row.date}-${row.holding_id}-${row.units}-${row.proceeds_native}`} rowName=${(row: RealizedRow) => row.symbol}
        empty="ไม่มีรายการขายในปีนี้" />
      <p class="muted small">ประมาณจากต้นทุนเฉลี่ยปัจจุบันของแต่ละสินทรัพย์ ยอดรวมบวกทุกสกุลเงินเข้าด้วยกัน
        รายการที่ขายหมดแล้วไม่มีต้นทุนให้คำนวณ จึงไม่นับรวมในกำไร</p>` : null}
  </section>`;
}
