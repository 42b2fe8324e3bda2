// The holdings table's columns: name with its badges, type, price with its source and date,
// value with its share of the portfolio, day change and unrealised P/L.
import type { HoldingView } from "../../api/types.ts";
import { Amount } from "../../components/Amount.ts";
import type { Column } from "../../components/DataTable.ts";
import { html } from "../../components/html.ts";
import { formatDate, type Era } from "../../format/dates.ts";
import { assetTypeLabel, priceSourceLabel } from "../../format/labels.ts";
import { decimal, gainClass, isNumber, money, nav, percent, quantity, share, signedMoney } from "../../format/numbers.ts";
import { showDialog } from "../../shell/dialogs.ts";
import { isUnpriced, portfolioShare } from "../overview/priced.ts";

export function priceText(holding: HoldingView): string {
  if (!isNumber(holding.current_price_native)) return "–";
  const shown = holding.asset_type === "mutual_fund" ? nav(holding.current_price_native) : decimal(holding.current_price_native, 2);
  return `${shown} ${holding.native_ccy}`;
}

function Badges({ holding }: { holding: HoldingView }) {
  if (holding.error) return html`<span class="tag error" title="ดึงราคาไม่ได้">ไม่มีราคา</span>`;
  if (holding.price_stale) return html`<span class="tag warn">ราคาเก่า</span>`;
  return null;
}

export function holdingColumns(totalMarketValue: number, era: Era): Column<HoldingView>[] {
  return [
    {
      key: "name",
      label: "ชื่อ",
      value: (holding) => holding.display_name,
      className: "name",
      render: (holding) => html`<button type="button" class="link strong" onClick=${() => showDialog({ kind: "detail", holding })}>${holding.display_name}</button>
        <div class="muted small">${holding.symbol} · ${quantity(holding.quantity)} หน่วย <${Badges} holding=${holding} /></div>`,
    },
    { key: "type", label: "ประเภท", value: (holding) => assetTypeLabel(holding.asset_type), render: (holding) => assetTypeLabel(holding.asset_type), className: "nowrap" },
    {
      key: "price",
      label: "ราคา",
      numeric: true,
      value: (holding) => holding.current_price_native,
      render: (holding) => html`${priceText(holding)}
        <div class="muted small">${priceSourceLabel(holding.price_source)}${holding.price_date ? ` · ${formatDate(holding.price_date, era)}` : ""}</div>`,
    },
    {
      key: "value",
      label: "มูลค่า (บาท)",
      numeric: true,
      value: (holding) => holding.market_value_thb,
      render: (holding) => html`<${Amount} className="strong" text=${money(holding.market_value_thb)} />
        <div class="muted small">${share(portfolioShare(holding, totalMarketValue))}</div>`,
    },
    {
      key: "day",
      label: "วันนี้",
      numeric: true,
      value: (holding) => holding.change_pct_1d,
      render: (holding) => html`<span class=${gainClass(holding.change_pct_1d)}>${percent(holding.change_pct_1d)}</span>`,
    },
    {
      key: "pl",
      label: "กำไร/ขาดทุน",
      numeric: true,
      value: (holding) => (isUnpriced(holding) ? null : holding.unrealized_pl_thb),
      render: (holding) =>
        isUnpriced(holding)
          ? html`<span class="muted">–</span>`
          : html`<${Amount} className=${gainClass(holding.unrealized_pl_thb)} text=${signedMoney(holding.unrealized_pl_thb)} />
              <div class=${`small ${gainClass(holding.unrealized_pl_pct)}`}>${percent(holding.unrealized_pl_pct)}</div>`,
    },
  ];
}
