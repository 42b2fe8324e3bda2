// The market indices across the top of the overview.
import { endpoints } from "../../api/endpoints.ts";
import { html } from "../../components/html.ts";
import { useLoad } from "../../components/useLoad.ts";
import { decimal, gainClass, percent } from "../../format/numbers.ts";

export function IndexStrip() {
  const { data } = useLoad(() => endpoints.indices());
  const items = data?.items ?? [];
  if (!items.length) return null;
  return html`<ul class="index-strip" aria-label="ดัชนีตลาด">
    ${items.map(
      (item) => html`<li key=${item.symbol}>
        <span class="index-name">${item.name}</span>
        <span class="num">${decimal(item.price)}</span>
        <span class=${`num small ${gainClass(item.change_pct)}`}>${percent(item.change_pct)}</span>
      </li>`,
    )}
  </ul>`;
}
