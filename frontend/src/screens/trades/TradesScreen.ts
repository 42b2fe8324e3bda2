// Every trade of the portfolio, newest first.
import { endpoints } from "../../api/endpoints.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { html } from "../../components/html.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { useLoad } from "../../components/useLoad.ts";
import { holdingsOf, portfolio } from "../../state/portfolio.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { TransactionTable } from "./TransactionTable.ts";

export function TradesScreen() {
  const state = useStore(portfolio);
  const { era } = useStore(preferences);
  // Read again after every portfolio reload, which follows every trade.
  const list = useLoad(() => endpoints.transactions(undefined, 500), [state.receivedAt]);
  const holdings = new Map(holdingsOf(state).map((holding) => [holding.id, holding]));
  return html`<div class="screen" data-screen="trades">
    <section class="panel">
      <div class="panel-head"><h2>รายการซื้อขายทั้งหมด</h2>
        <span class="muted small">ซื้อ ขาย หรือสลับได้จากเมนูของแต่ละสินทรัพย์</span></div>
      <${FailureNotice} failure=${list.failure} prefix="โหลดรายการไม่ได้: " />
      ${list.data
        ? html`<${TransactionTable} rows=${list.data.transactions} era=${era} holdings=${holdings} />`
        : list.loading ? html`<${SkeletonLines} lines=${4} />` : null}
    </section>
  </div>`;
}
