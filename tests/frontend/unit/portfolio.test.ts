// The pure parts of the portfolio screens: P/L over priced holdings, shares of the
// portfolio, generated symbols, form bodies and the units a trade will move.
import assert from "node:assert/strict";
import { test } from "node:test";
import type { HoldingView } from "../../../frontend/src/api/types.ts";
import { changedFields, collect } from "../../../frontend/src/components/formValues.ts";
import { asksForSymbol, fieldKinds, generatedSymbol } from "../../../frontend/src/screens/holding-form/fields.ts";
import { portfolioShare, pricedTotals } from "../../../frontend/src/screens/overview/priced.ts";
import { swapUnits, tradeUnits } from "../../../frontend/src/screens/trades/preview.ts";

function holding(fields: Partial<HoldingView>): HoldingView {
  return { id: 1, asset_type: "cash", symbol: "X", display_name: "x", market_value_thb: null, cost_total_thb: 0, ...fields } as HoldingView;
}

test("unrealised P/L counts priced holdings only, and names the unpriced ones", () => {
  const holdings = [
    holding({ id: 1, market_value_thb: 120_000, cost_total_thb: 100_000 }),
    holding({ id: 2, market_value_thb: null, cost_total_thb: 50_000, error: "HTTP 404" }),
    holding({ id: 3, market_value_thb: 9_000, cost_total_thb: 10_000 }),
  ];
  const totals = pricedTotals(holdings);
  assert.equal(totals.pl, 19_000);
  assert.equal(totals.cost, 110_000);
  assert.ok(Math.abs((totals.plPct ?? 0) - (19_000 / 110_000) * 100) < 1e-9);
  assert.deepEqual(totals.unpriced.map((item) => item.id), [2]);
});

test("with every holding unpriced there is no percentage rather than -100 %", () => {
  const totals = pricedTotals([holding({ market_value_thb: null, cost_total_thb: 5_000 })]);
  assert.equal(totals.pl, 0);
  assert.equal(totals.plPct, null);
  assert.equal(pricedTotals([]).plPct, null);
});

test("share of the portfolio: percent of the total, none for an unpriced holding or an empty total", () => {
  assert.equal(portfolioShare(holding({ market_value_thb: 25 }), 100), 25);
  assert.equal(portfolioShare(holding({ market_value_thb: null }), 100), null);
  assert.equal(portfolioShare(holding({ market_value_thb: 25 }), 0), null);
});

test("cash and gold get the next free generated symbol of their type; others ask for one", () => {
  const existing = [
    { asset_type: "cash", symbol: "CASH-1" },
    { asset_type: "cash", symbol: "CASH-7" },
    { asset_type: "cash", symbol: "KBANK" },
    { asset_type: "gold_physical", symbol: "CASH-9" },
  ];
  const cases: Array<[string, string | null]> = [
    ["cash", "CASH-8"],
    ["gold_physical", "GOLD-1"],
    ["us_equity", null],
    ["real_estate", null],
  ];
  for (const [type, expected] of cases) assert.equal(generatedSymbol(type, existing), expected, type);
  assert.deepEqual(["cash", "gold_physical", "real_estate", "mutual_fund", "us_equity"].map(asksForSymbol), [false, false, false, true, true]);
});

test("form bodies: typed text to numbers and ISO dates, findings for what cannot be read", () => {
  const kinds = fieldKinds("thai_bond", true);
  const { body, errors } = collect(
    { display_name: " พันธบัตร ", symbol: "LB316A", quantity: "1,000", avg_cost_native: "abc", maturity_date: "17/06/2574", coupon_frequency: "2.5", notes: "" },
    kinds,
  );
  assert.deepEqual(body, { display_name: "พันธบัตร", symbol: "LB316A", quantity: 1000, maturity_date: "2031-06-17" });
  assert.deepEqual(errors, { avg_cost_native: "ต้องเป็นตัวเลข", coupon_frequency: "ต้องเป็นจำนวนเต็ม" });
});

test("edits send only what changed, with a cleared field as null", () => {
  const kinds = fieldKinds("cash", false);
  assert.equal("symbol" in kinds, false, "the symbol is set once at creation");
  const before = collect({ display_name: "ออม", quantity: "100", interest_rate_pct: "1.5", notes: "x" }, kinds, { clearEmpty: true }).body;
  const after = collect({ display_name: "ออม", quantity: "150", interest_rate_pct: "", notes: "x" }, kinds, { clearEmpty: true }).body;
  assert.deepEqual(changedFields(before, after), { quantity: 150, interest_rate_pct: null });
});

test("property fields include rent and occupancy", () => {
  const kinds = fieldKinds("real_estate", true);
  for (const name of ["rent_monthly_gross", "rent_monthly_net", "occupancy_status"]) assert.ok(name in kinds, name);
  assert.equal("symbol" in kinds, false);
});

test("units a trade will move", () => {
  const cases: Array<[number | null, number | null, number | null, number | null]> = [
    [10, 5000, 20, 10],
    [null, 5000, 20, 250],
    [null, 5000, null, null],
    [null, null, 20, null],
    [0, 5000, 25, 200],
  ];
  for (const [units, amount, price, expected] of cases) {
    assert.equal(tradeUnits(units, amount, price).units, expected, `${units}/${amount}/${price}`);
  }
});

test("units a swap will give: explicit, from both prices, estimated from current prices, none across currencies", () => {
  const thb = (price: number | null) => ({ currentPrice: price, currency: "THB" });
  assert.deepEqual(swapUnits(100, 42, null, null, thb(10), thb(20)), { units: 42, estimated: false });
  assert.deepEqual(swapUnits(100, null, 12, 24, thb(10), thb(20)), { units: 50, estimated: false });
  assert.deepEqual(swapUnits(100, null, null, null, thb(10), thb(20)), { units: 50, estimated: true });
  assert.deepEqual(swapUnits(100, null, 30, null, thb(10), thb(20)), { units: 150, estimated: true });
  assert.deepEqual(swapUnits(100, null, null, null, thb(10), thb(null)), { units: null, estimated: false });
  assert.deepEqual(swapUnits(100, null, 10, 20, thb(10), { currentPrice: 20, currency: "USD" }), { units: null, estimated: false });
});
