import assert from "node:assert/strict";
import { test } from "node:test";
import type { PeriodReturns, RiskFigures } from "../../../frontend/src/api/types.ts";
import {
  analysisErrorText, benchmarkFigures, fractionPercent, NO_HISTORY, NO_MONEY_IN, NO_ROOT, ONE_DAY, returnFigures, riskFigures,
  RISK_NOT_ENOUGH,
} from "../../../frontend/src/screens/history/figures.ts";
import { periodOf, periodStart } from "../../../frontend/src/screens/history/periods.ts";
import { movementOf, onSharedDates } from "../../../frontend/src/screens/history/series.ts";

test("each period starts where the server's return window starts", () => {
  const today = new Date(2026, 2, 1); // 1 March 2026, across a short February
  const cases: Array<[Parameters<typeof periodStart>[0], string | undefined]> = [
    ["1M", "2026-01-30"],
    ["3M", "2025-12-01"],
    ["YTD", "2026-01-01"],
    ["1Y", "2025-03-01"],
    ["3Y", "2023-03-02"],
    ["MAX", undefined],
  ];
  for (const [period, expected] of cases) assert.equal(periodStart(period, today), expected, period);
  assert.equal(periodStart("1Y", new Date(2024, 1, 29)), "2023-03-01", "a leap day minus 365 days");
});

test("a period from the address: known codes kept, anything else falls back", () => {
  assert.equal(periodOf("3M"), "3M");
  assert.equal(periodOf("MAX"), "MAX");
  assert.equal(periodOf("ytd"), "1Y");
  assert.equal(periodOf(undefined), "1Y");
  assert.equal(periodOf("5Y", "MAX"), "MAX");
});

test("two series share the union of their dates; a missing or non-finite value is null, never 0", () => {
  const shared = onSharedDates(
    [{ date: "2026-01-02", value: 100 }, { date: "2026-01-03", value: 101 }, { date: "2026-01-05", value: Number.NaN }],
    [{ date: "2026-01-05", value: 99 }, { date: "2026-01-02", value: 100 }, { date: "2026-01-04", value: 98 }],
  );
  assert.deepEqual(shared.dates, ["2026-01-02", "2026-01-03", "2026-01-04", "2026-01-05"]);
  assert.deepEqual(shared.first, [100, 101, null, null]);
  assert.deepEqual(shared.second, [100, null, 98, 99]);
  assert.deepEqual(onSharedDates([], []), { dates: [], first: [], second: [] });
});

test("the movement of a period leaves out the first day's flow and separates gain from money put in", () => {
  const movement = movementOf([
    { value: 1000, flow: 500 },
    { value: 1600, flow: 500 },
    { value: 1500, flow: -200 },
  ]);
  assert.deepEqual(movement, { start: 1000, end: 1500, flows: 300, gain: 200 });
  assert.equal(movementOf([]), null);
});

const row = (fields: Partial<PeriodReturns>): PeriodReturns => ({
  period: "1Y", start: "2025-03-01", end: "2026-03-01", days: 365, start_mv_thb: 100, end_mv_thb: 110, external_flow_thb: 0,
  twr: 0.1, twr_annualized: 0.100072, mwr_annualized: 0.100072, ...fields,
});

test("returns: figures as signed percent, and every missing one says why", () => {
  const cases: Array<[string, PeriodReturns, string[], Array<string | null>]> = [
    ["all known", row({}), ["+10.00%", "+10.01%", "+10.01%"], [null, null, null]],
    ["a loss", row({ twr: -0.0123, twr_annualized: -0.0123, mwr_annualized: -0.02 }), ["-1.23%", "-1.23%", "-2.00%"], [null, null, null]],
    ["no snapshot at all", { period: "1M", start: null, end: null, twr: null, mwr_annualized: null }, ["–", "–", "–"],
      [NO_HISTORY, NO_HISTORY, NO_HISTORY]],
    ["a single snapshot", row({ days: 0, end: "2025-03-01", twr: null, twr_annualized: null, mwr_annualized: null }), ["–", "–", "–"],
      [ONE_DAY, ONE_DAY, ONE_DAY]],
    ["no root in the clamp range", row({ mwr_annualized: null, external_flow_thb: 15000 }), ["+10.00%", "+10.01%", "–"], [null, null, NO_ROOT]],
    ["nothing invested", row({ start_mv_thb: 0, end_mv_thb: 0, twr: 0, twr_annualized: 0, mwr_annualized: null }), ["0.00%", "0.00%", "–"],
      [null, null, NO_MONEY_IN]],
  ];
  for (const [what, input, texts, reasons] of cases) {
    const figures = returnFigures(input);
    assert.deepEqual(figures.map((item) => item.text), texts, what);
    assert.deepEqual(figures.map((item) => item.reason), reasons, what);
  }
});

test("no figure ever prints NaN or Infinity", () => {
  for (const value of [Number.NaN, Number.POSITIVE_INFINITY, null, undefined]) assert.equal(fractionPercent(value), "–");
  const wild: RiskFigures = {
    period: "MAX", start: "2026-01-01", end: "2026-03-01", obs_days: 40, vol_annualized_pct: Number.NaN, annualized_return: Number.POSITIVE_INFINITY,
    sharpe_ratio: null, sortino_ratio: Number.NaN, beta_vs_benchmark: null, benchmark_ticker: "ACWI", risk_free_used: 0.015,
    max_drawdown: { max_dd_pct: 0, peak_date: "2026-01-01", trough_date: "2026-01-01", current_dd_pct: null, current_peak_date: "2026-01-01" },
  };
  const texts = [...riskFigures(wild), ...benchmarkFigures({ error: undefined, days: 0, alpha_total: Number.NaN })]
    .flatMap((item) => [item.text, item.reason ?? "", item.explanation ?? ""]);
  for (const text of texts) assert.doesNotMatch(text, /NaN|Infinity|undefined/);
});

test("risk: ratios to two decimals, drawdowns as signed percent, each figure explained or its absence given", () => {
  const risk: RiskFigures = {
    period: "1Y", start: "2025-03-01", end: "2026-03-01", obs_days: 250, vol_annualized_pct: 12.345, annualized_return: 0.08,
    sharpe_ratio: 0.5265, sortino_ratio: null, beta_vs_benchmark: null, benchmark_ticker: "^SET.BK", risk_free_used: 0.015,
    max_drawdown: { max_dd_pct: -20, peak_date: "2025-05-02", trough_date: "2025-06-10", current_dd_pct: 0, current_peak_date: "2026-03-01" },
  };
  const byKey = Object.fromEntries(riskFigures(risk, "be").map((item) => [item.key, item]));
  assert.equal(byKey.volatility!.text, "12.35%");
  assert.equal(byKey.annualized_return!.text, "+8.00%");
  assert.equal(byKey.sharpe!.text, "0.53");
  assert.match(byKey.sharpe!.explanation!, /1\.5%/);
  assert.equal(byKey.sortino!.text, "–");
  assert.match(byKey.sortino!.reason!, /ขาดทุนไม่ถึง 2 วัน/);
  assert.equal(byKey.beta!.label, "เบต้าเทียบกับ ^SET.BK");
  assert.match(byKey.beta!.reason!, /มากกว่า 5 วัน/);
  assert.equal(byKey.max_drawdown!.text, "-20.00%");
  assert.match(byKey.max_drawdown!.explanation!, /02\/05\/2568 ถึง 10\/06\/2568/, "dates in the chosen era");
  assert.equal(byKey.current_drawdown!.text, "0.00%");
  for (const item of Object.values(byKey)) assert.ok(item.reason || item.explanation, `${item.key} has a line beneath`);
});

test("benchmark figures: returns and alpha signed, tracking error a plain spread", () => {
  const byKey = Object.fromEntries(benchmarkFigures({
    benchmark_label: "MSCI ACWI ETF", days: 90, portfolio_twr: 0.05, benchmark_total_return: 0.07, alpha_total: -0.02,
    alpha_annualized: null, tracking_error_annualized: 0.0412,
  }).map((item) => [item.key, item]));
  assert.equal(byKey.benchmark_return!.label, "MSCI ACWI ETF");
  assert.equal(byKey.portfolio_twr!.text, "+5.00%");
  assert.equal(byKey.alpha_total!.text, "-2.00%");
  assert.equal(byKey.alpha_total!.className, "loss");
  assert.equal(byKey.alpha_annualized!.text, "–");
  assert.ok(byKey.alpha_annualized!.reason);
  assert.equal(byKey.tracking_error!.text, "4.12%");
  assert.equal(byKey.tracking_error!.className, "");
});

test("the server's reasons for missing comparisons read in Thai", () => {
  const cases: Array<[string, RegExp]> = [
    ["not enough snapshots", /อย่างน้อย 2 วัน/],
    ["no benchmark data", /ไม่มีราคาของดัชนี/],
    ["alignment failed", /จับคู่วันที่/],
    ["unknown benchmark XYZ", /ไม่รู้จักดัชนี/],
    ["not enough snapshots (need ≥5 days)", new RegExp(RISK_NOT_ENOUGH)],
    ["something new", /คำนวณไม่ได้/],
  ];
  for (const [error, expected] of cases) assert.match(analysisErrorText(error), expected, error);
});
