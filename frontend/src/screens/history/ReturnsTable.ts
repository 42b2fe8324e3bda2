// The time- and money-weighted returns of every period, the chosen period marked. A
// missing figure shows the dash with its reason beneath.
import type { PeriodReturns } from "../../api/types.ts";
import { Amount } from "../../components/Amount.ts";
import { DataTable, type Column } from "../../components/DataTable.ts";
import { html } from "../../components/html.ts";
import { formatDate, type Era } from "../../format/dates.ts";
import { baht, signedBaht } from "../../format/numbers.ts";
import { returnFigures } from "./figures.ts";
import { PERIOD_LABELS, PERIODS, type Period } from "./periods.ts";

function returnColumn(key: string, label: string, value: (row: PeriodReturns) => number | null | undefined): Column<PeriodReturns> {
  return {
    key,
    label,
    numeric: true,
    value: (row) => value(row) ?? null,
    render: (row) => {
      const item = returnFigures(row).find((candidate) => candidate.key === key)!;
      if (!item.reason) return html`<span class=${item.className}>${item.text}</span>`;
      return html`<span class="muted">${item.text}</span><span class="cell-reason">${item.reason}</span>`;
    },
  };
}

function columns(era: Era): Column<PeriodReturns>[] {
  return [
    { key: "period", label: "ช่วงเวลา", render: (row) => html`<span class="strong">${row.period}</span>
      <span class="muted small"> ${PERIOD_LABELS[row.period as Period] ?? ""}</span>` },
    { key: "dates", label: "วันที่", className: "nowrap", render: (row) => (row.start ? `${formatDate(row.start, era)} – ${formatDate(row.end, era)}` : "–") },
    returnColumn("twr", "TWR", (row) => row.twr),
    returnColumn("twr_annualized", "TWR ต่อปี", (row) => row.twr_annualized),
    returnColumn("mwr_annualized", "MWR ต่อปี", (row) => row.mwr_annualized),
    { key: "start_mv", label: "มูลค่าต้นงวด", numeric: true, render: (row) => html`<${Amount} text=${baht(row.start_mv_thb)} />` },
    { key: "flows", label: "เงินเข้า/ออกสุทธิ", numeric: true, render: (row) => html`<${Amount} text=${signedBaht(row.external_flow_thb)} />` },
    { key: "end_mv", label: "มูลค่าปลายงวด", numeric: true, render: (row) => html`<${Amount} text=${baht(row.end_mv_thb)} />` },
  ];
}

export function ReturnsTable({ periods, current, era }: { periods: Record<string, PeriodReturns>; current: Period; era: Era }) {
  const rows = PERIODS.map((period) => periods[period] ?? { period, start: null, end: null, twr: null, mwr_annualized: null });
  return html`<${DataTable}
    label="ผลตอบแทนตามช่วงเวลา"
    testId="returns-table"
    columns=${columns(era)}
    rows=${rows}
    rowKey=${(row: PeriodReturns) => row.period}
    rowName=${(row: PeriodReturns) => row.period}
    rowClass=${(row: PeriodReturns) => (row.period === current ? "selected" : "")}
  />`;
}
