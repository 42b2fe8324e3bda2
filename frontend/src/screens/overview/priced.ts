// Contract: unrealised profit or loss over the holdings that have a price. A holding with no
// price adds its cost to the API's total cost but nothing to its market value, which would
// show as a loss of its whole cost; the cards show this figure instead, with the number of
// unpriced holdings beside it. The API's own totals are left as they are.
import type { HoldingView } from "../../api/types.ts";
import { isNumber } from "../../format/numbers.ts";

export interface PricedResult {
  marketValue: number;
  cost: number;
  pl: number;
  // null when no priced holding has a cost.
  plPct: number | null;
  unpriced: HoldingView[];
}

export function isUnpriced(holding: HoldingView): boolean {
  return !isNumber(holding.market_value_thb);
}

export function pricedTotals(holdings: readonly HoldingView[]): PricedResult {
  let marketValue = 0;
  let cost = 0;
  const unpriced: HoldingView[] = [];
  for (const holding of holdings) {
    if (isUnpriced(holding)) {
      unpriced.push(holding);
      continue;
    }
    marketValue += holding.market_value_thb as number;
    cost += holding.cost_total_thb;
  }
  const pl = marketValue - cost;
  return { marketValue, cost, pl, plPct: cost > 0 ? (pl / cost) * 100 : null, unpriced };
}

// Each holding's share of the priced market value, in percent; null for an unpriced one.
export function portfolioShare(holding: HoldingView, totalMarketValue: number): number | null {
  if (isUnpriced(holding) || totalMarketValue <= 0) return null;
  return ((holding.market_value_thb as number) / totalMarketValue) * 100;
}
