// The holdings: filtered by type (chips, or ?type= from the donut), sortable, with each
// row's actions in its menu.
import { html } from "../../components/html.ts";
import { DataTable } from "../../components/DataTable.ts";
import { FailureNotice } from "../../components/FailureNotice.ts";
import { SkeletonLines } from "../../components/Skeleton.ts";
import { assetTypeLabel } from "../../format/labels.ts";
import { holdingsOf, portfolio } from "../../state/portfolio.ts";
import { preferences } from "../../state/preferences.ts";
import { useStore } from "../../state/store.ts";
import { hrefFor, route } from "../../shell/router.ts";
import { showDialog } from "../../shell/dialogs.ts";
import { holdingActions } from "./actions.ts";
import { holdingColumns } from "./columns.ts";

export function HoldingsScreen() {
  const state = useStore(portfolio);
  const { params } = useStore(route);
  const { era } = useStore(preferences);
  const all = holdingsOf(state);
  const type = params.type ?? "";
  const rows = type ? all.filter((holding) => holding.asset_type === type) : all;
  const types = [...new Set(all.map((holding) => holding.asset_type))];
  const total = state.payload?.summary.total_market_value_thb ?? 0;
  return html`<div class="screen" data-screen="holdings">
    <${FailureNotice} failure=${state.failure} prefix="โหลดข้อมูลพอร์ตไม่ได้: " />
    <section class="panel">
      <div class="panel-head">
        <h2>สินทรัพย์ที่ถือ ${type ? `· ${assetTypeLabel(type)}` : ""}</h2>
        <span class="muted small">${rows.length ? `${rows.length} รายการ` : ""}</span>
      </div>
      ${types.length > 1
        ? html`<nav class="chips" aria-label="กรองตามประเภท">
            <a href=${hrefFor("holdings")} class=${`chip ${type ? "" : "active"}`} aria-current=${type ? undefined : "page"}>ทั้งหมด</a>
            ${types.map((value) => html`<a key=${value} href=${hrefFor("holdings", { type: value })}
              class=${`chip ${type === value ? "active" : ""}`} aria-current=${type === value ? "page" : undefined}>${assetTypeLabel(value)}</a>`)}
          </nav>`
        : null}
      ${!state.payload && state.loading
        ? html`<${SkeletonLines} lines=${5} />`
        : html`<${DataTable}
            label="สินทรัพย์ที่ถือ"
            testId="holdings-table"
            columns=${holdingColumns(total, era)}
            rows=${rows}
            rowKey=${(holding: { id: number }) => holding.id}
            rowName=${(holding: { display_name: string }) => holding.display_name}
            actions=${holdingActions}
            initialSort=${{ key: "value", direction: "desc" }}
            rowClass=${(holding: { error: string | null }) => (holding.error ? "has-error" : "")}
            empty=${html`<p>ยังไม่มีสินทรัพย์</p><button type="button" onClick=${() => showDialog({ kind: "holding", holding: null })}>+ เพิ่มสินทรัพย์</button>`}
          />`}
    </section>
  </div>`;
}
