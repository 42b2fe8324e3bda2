// The list of trades, for one holding or the whole portfolio (newest first, sortable).
import type { HoldingView, Transaction } from "../../api/types.ts";
import { Amount } from "../../components/Amount.ts";
import { DataTable, type Column } from "../../components/DataTable.ts";
import { html } from "../../components/html.ts";
import { formatDate, type Era } from "../../format/dates.ts";
import { STATE_LABELS, TRANSACTION_TYPES } from "../../format/labels.ts";
import { gainClass, money, quantity, signedMoney } from "../../format/numbers.ts";

function columns(era: Era, holdings: Map<number, HoldingView> | null): Column<Transaction>[] {
  const list: Column<Transaction>[] = [
    { key: "date", label: "วันที่", value: (row) => row.order_date, natural: "desc", render: (row) => formatDate(row.order_date, era), className: "nowrap" },
  ];
  if (holdings) {
    list.push({
      key: "holding",
      label: "สินทรัพย์",
      value: (row) => holdings.get(row.holding_id)?.display_name ?? "",
      render: (row) => holdings.get(row.holding_id)?.display_name ?? `#${row.holding_id}`,
    });
  }
  list.push(
    { key: "type", label: "รายการ", value: (row) => row.type, render: (row) => TRANSACTION_TYPES[row.type] ?? row.type },
    { key: "state", label: "สถานะ", render: (row) => STATE_LABELS[row.state] ?? row.state },
    {
      key: "units",
      label: "หน่วย",
      numeric: true,
      value: (row) => row.units,
      render: (row) => html`<span class=${gainClass(row.units)}>${row.units === null ? "–" : `${row.units > 0 ? "+" : ""}${quantity(row.units)}`}</span>`,
    },
    { key: "nav", label: "ราคาต่อหน่วย", numeric: true, value: (row) => row.nav_used, render: (row) => money(row.nav_used) },
    {
      key: "amount",
      label: "จำนวนเงิน",
      numeric: true,
      value: (row) => row.amount_native,
      render: (row) => html`<${Amount} className=${gainClass(row.amount_native)} text=${signedMoney(row.amount_native)} />`,
    },
    { key: "notes", label: "บันทึก", render: (row) => html`<span class="small">${[row.confirmation_no, row.notes].filter(Boolean).join(" · ")}</span>` },
  );
  return list;
}

export function TransactionTable({ rows, era, holdings = null }: { rows: Transaction[]; era: Era; holdings?: Map<number, HoldingView> | null }) {
  return html`<${DataTable}
    label="รายการซื้อขาย"
    testId="transactions-table"
    columns=${columns(era, holdings)}
    rows=${rows}
    rowKey=${(row: Transaction) => row.id}
    rowName=${(row: Transaction) => `${TRANSACTION_TYPES[row.type] ?? row.type} ${formatDate(row.order_date, era)}`}
    empty=${html`<p>ยังไม่มีรายการซื้อขาย</p>`}
  />`;
}
