// Performance figures from the daily portfolio snapshots: time- and money-weighted returns
// by period, the comparison with a market benchmark, and the risk figures. Nothing here
// writes anything.
//
// Contract:
// - Returns and risk figures are fractions (0.05 = 5 %) except the `_pct` fields.
// - Each call reads the snapshot rows it needs with one query; the benchmark and beta make
//   one or two closing-price requests per call (adjusted closes, their own currency, no
//   cache). A failed fetch is logged and counts as no closes.
// - Missing data never fails a call: the benchmark and risk objects say why in `error`,
//   the returns object carries nulls. A figure whose divisor is zero, or that would not be
//   finite, is null.
// - The period text is echoed as given; the benchmark key and the risk ticker are at most
//   BENCHMARK_TEXT_LIMIT characters (the routes refuse longer ones).
#pragma once

#include <string>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"

namespace nuvra {

inline constexpr std::size_t BENCHMARK_TEXT_LIMIT = 20;

// The returns object of one period: period, start, end, days, start_mv_thb, end_mv_thb,
// external_flow_thb, twr, twr_annualized, mwr_annualized.
Json period_returns(App& app, Session& session, const std::string& period = "MAX");
// {"1M": ..., "3M": ..., "YTD": ..., "1Y": ..., "3Y": ..., "MAX": ...}
Json all_periods(App& app, Session& session);

// The portfolio against the benchmark `key` (ACWI, VT, SPY, SET, 60_40), both rebased to 100.
Json compare_benchmark(App& app, Session& session, const std::string& key = "ACWI", const std::string& period = "YTD");

// Volatility, Sharpe, Sortino, drawdowns and beta against the closes of `ticker` (used as
// the ticker itself, not a benchmark key).
Json compute_risk(App& app, Session& session, const std::string& period = "MAX", const std::string& ticker = "ACWI");

}  // namespace nuvra
