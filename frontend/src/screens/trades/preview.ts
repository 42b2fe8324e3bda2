// Contract: the units a trade will move, shown before saving, computed as the server will:
// a buy or sell with an amount and a price per unit moves amount ÷ price units; a swap
// without explicit units received gives units out × source price ÷ destination price, where
// a missing price is estimated from the holding's current price (marked as an estimate).
// Cross-currency swaps have no estimate: the server requires the units received.
import { isNumber } from "../../format/numbers.ts";

export interface UnitsPreview {
  units: number | null;
  estimated: boolean;
}

export function tradeUnits(units: number | null, amount: number | null, price: number | null): UnitsPreview {
  if (isNumber(units) && units > 0) return { units, estimated: false };
  if (isNumber(amount) && amount > 0 && isNumber(price) && price > 0) return { units: amount / price, estimated: false };
  return { units: null, estimated: false };
}

export interface SwapSide {
  currentPrice: number | null;
  currency: string;
}

export function swapUnits(
  fromUnits: number | null,
  toUnits: number | null,
  navFrom: number | null,
  navTo: number | null,
  from: SwapSide,
  to: SwapSide,
): UnitsPreview {
  if (isNumber(toUnits) && toUnits > 0) return { units: toUnits, estimated: false };
  if (!isNumber(fromUnits) || fromUnits <= 0 || from.currency !== to.currency) return { units: null, estimated: false };
  const fromPrice = isNumber(navFrom) && navFrom > 0 ? navFrom : from.currentPrice;
  const toPrice = isNumber(navTo) && navTo > 0 ? navTo : to.currentPrice;
  if (!isNumber(fromPrice) || fromPrice <= 0 || !isNumber(toPrice) || toPrice <= 0) return { units: null, estimated: false };
  const estimated = !(isNumber(navFrom) && navFrom > 0 && isNumber(navTo) && navTo > 0);
  return { units: (fromUnits * fromPrice) / toPrice, estimated };
}
