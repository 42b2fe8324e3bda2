// One holding: its facts, its actions, its value over time and its trades.
import { endpoints } from "../../api/endpoints.ts";
import type { HoldingView } from "../../api/types.ts";
import { Amount } from "../../components/Amount.ts";
import { Dialog } from "../../components/Dialog.ts";
import { DetailDisclosure, FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { useLoad } from "../../components/useLoad.ts";
import { formatDate } from "../../format/dates.ts";
import { assetTypeLabel } from "../../format/labels.ts";
import { coupon, money, percent, quantity, share, signedMoney } from "../../format/numbers.ts";
import { closeDialog } from "../../shell/dialogs.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { HoldingHistory } from "../history/HoldingHistory.ts";
import { TransactionTable } from "../trades/TransactionTable.ts";
import { holdingActions } from "./actions.ts";
import { priceText } from "./columns.ts";

export function HoldingDetail({ holding }: { holding: HoldingView }) {
  const { era } = useStore(preferences);
  const list = useLoad(() => endpoints.transactions(holding.id), [holding.id]);
  const facts: Array<[string, unknown]> = [
    ["ประเภท", assetTypeLabel(holding.asset_type)],
    ["จำนวน", quantity(holding.quantity)],
    ["ต้นทุนเฉลี่ย", `${money(holding.avg_cost_native)} ${holding.native_ccy}`],
    ["ราคาปัจจุบัน", priceText(holding)],
    ["มูลค่า (บาท)", html`<${Amount} text=${money(holding.market_value_thb)} />`],
    ["กำไร/ขาดทุน", html`<${Amount} text=${`${signedMoney(holding.unrealized_pl_thb)} (${percent(holding.unrealized_pl_pct)})`} />`],
    ["ปันผล/ดอกเบี้ยสะสม", html`<${Amount} text=${money(holding.cumulative_distributions_thb)} />`],
    ["ผลตอบแทนรวม", html`<${Amount} text=${`${signedMoney(holding.total_return_thb)} (${percent(holding.total_return_pct)})`} />`],
  ];
  if (holding.asset_type === "thai_bond") facts.push(["ดอกเบี้ยหน้าตั๋ว", coupon(holding.coupon_rate)], ["ครบกำหนด", formatDate(holding.maturity_date, era)]);
  if (holding.asset_type === "cash") facts.push(["ดอกเบี้ยต่อปี", share(holding.interest_rate_pct, 2)]);
  if (holding.asset_type === "real_estate") facts.push(["ค่าเช่าสุทธิต่อเดือน", html`<${Amount} text=${money(holding.rent_monthly_net)} />`]);
  if (holding.notes) facts.push(["บันทึก", holding.notes]);
  return html`<${Dialog} title=${holding.display_name} subtitle=${holding.symbol} wide=${true} onClose=${closeDialog}>
    ${holding.error
      ? html`<div class="notice warn"><p>ดึงราคาไม่ได้ มูลค่าของรายการนี้จึงยังไม่รวมในยอดรวม</p><${DetailDisclosure} detail=${holding.error} /></div>`
      : null}
    <dl class="facts">${facts.map(([term, value]) => html`<dt>${term}</dt><dd>${value}</dd>`)}</dl>
    <div class="detail-actions">
      ${holdingActions(holding).filter((action) => action.label !== "รายละเอียด").map(
        (action) => html`<button key=${action.label} type="button" class=${action.danger ? "danger" : "secondary"} onClick=${action.run}>${action.label}</button>`,
      )}
    </div>
    <${HoldingHistory} holdingId=${holding.id} name=${holding.display_name} />
    <h3>รายการเคลื่อนไหว</h3>
    <${FailureNotice} failure=${list.failure} prefix="โหลดรายการไม่ได้: " />
    ${list.data ? html`<${TransactionTable} rows=${list.data.transactions} era=${era} />` : list.loading ? html`<${SkeletonLines} />` : null}
  <//>`;
}
