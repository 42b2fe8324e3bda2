// The overview's rent panel: each leased property's rent position, linking to its screen.
import type { HoldingView } from "../../api/types.ts";
import { html } from "../../components/html.ts";
import { hrefFor } from "../../shell/router.ts";
import { rentStatus } from "./rent.ts";

export function RentOverview({ holdings }: { holdings: HoldingView[] }) {
  const leased = holdings.filter((holding) => holding.asset_type === "real_estate" && holding.rent_period);
  if (!leased.length) return null;
  return html`<section class="panel" aria-labelledby="rent-overview-title" data-testid="rent-overview">
    <h2 id="rent-overview-title">ค่าเช่าเดือนนี้</h2>
    <ul class="rent-list">
      ${leased.map((holding) => {
        const status = rentStatus(holding.rent_period);
        return html`<li key=${holding.id} data-testid=${`rent-${holding.id}`}>
          <a href=${hrefFor("property", { id: String(holding.id) })}>${holding.display_name}</a>
          <span class=${`tag tone-${status.tone}`}>${status.label}</span>
        </li>`;
      })}
    </ul>
  </section>`;
}
