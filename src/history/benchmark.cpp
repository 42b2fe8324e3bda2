// The benchmark comparison: the portfolio's flow-adjusted return against a market index's
// adjusted closes over the same dates, with alpha and tracking error.
#include <cmath>

#include "history/performance.h"
#include "history/series.h"

namespace nuvra {
namespace {

struct Benchmark {
  const char* key;
  const char* ticker;  // empty: the 60/40 blend
  const char* label;
};

// The key is what a request names and the answer repeats; the ticker is what the closes are
// fetched by. The two differ for SET, and the blend has no ticker of its own.
constexpr Benchmark BENCHMARKS[] = {
    {"ACWI", "ACWI", "MSCI ACWI ETF"},
    {"VT", "VT", "Vanguard Total World"},
    {"SPY", "SPY", "S&P 500 ETF"},
    {"SET", "^SET.BK", "SET Index (Thai)"},
    {"60_40", "", "60/40 (60% ACWI + 40% AGG)"},
};

const Benchmark* find_benchmark(const std::string& key) {
  for (const auto& benchmark : BENCHMARKS) {
    if (key == benchmark.key) return &benchmark;
  }
  return nullptr;
}

// 0.6 x ACWI + 0.4 x AGG on the dates both have a close.
std::vector<DailyClose> blend_60_40(const std::vector<DailyClose>& acwi, const std::vector<DailyClose>& agg) {
  std::vector<DailyClose> blend;
  // Walks both lists once, so each must be in ascending date order. Closes of 100 and 50 on a
  // shared date give 0.6 x 100 + 0.4 x 50 = 80; a date found in one list alone is left out.
  std::size_t j = 0;
  for (const auto& close : acwi) {
    while (j < agg.size() && agg[j].date < close.date) ++j;
    if (j < agg.size() && agg[j].date == close.date) blend.push_back({close.date, 0.6 * close.close + 0.4 * agg[j].close});
  }
  return blend;
}

std::vector<DailyClose> benchmark_closes(App& app, const Benchmark& benchmark, CivilDate first, CivilDate last) {
  // Tests the first character, which is the terminator for the blend's empty ticker.
  if (*benchmark.ticker) return fetch_closes(app, benchmark.ticker, first, last);
  return blend_60_40(fetch_closes(app, "ACWI", first, last), fetch_closes(app, "AGG", first, last));
}

struct AlignedPair {
  CivilDate date;
  double portfolio;
  double close;
};

// Benchmark dates that have a snapshot; when fewer than two match, every benchmark date
// paired with the latest snapshot on or before it (the first snapshot for earlier dates).
std::vector<AlignedPair> align(const std::vector<SeriesPoint>& points, const std::vector<DailyClose>& closes) {
  std::vector<AlignedPair> exact;
  // Moves forward only, so snapshots and closes must both be in ascending date order.
  std::size_t j = 0;
  for (const auto& close : closes) {
    while (j < points.size() && points[j].date < close.date) ++j;
    if (j < points.size() && points[j].date == close.date) exact.push_back({close.date, points[j].value, close.close});
  }
  if (exact.size() >= 2) return exact;
  std::vector<AlignedPair> carried;
  // Needs at least one snapshot, which compare_benchmark() has made sure of. With snapshots on the
  // 1st and 10th, closes on the 5th and 12th are paired with those of the 1st and 10th; a close
  // before the 1st also takes the snapshot of the 1st.
  std::size_t latest = 0;
  for (const auto& close : closes) {
    while (latest + 1 < points.size() && points[latest + 1].date <= close.date) ++latest;
    carried.push_back({close.date, points[latest].value, close.close});
  }
  return carried;
}

template <class Value>
Json rebased(const std::vector<CivilDate>& dates, const std::vector<Value>& values) {
  Json series = Json::array();
  // The first value is the divisor, so a series that starts at zero or below comes back empty.
  // Written as a negated test, it also catches NaN.
  if (values.empty() || !(values.front() > 0)) return series;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Scales the series to start at 100, so a portfolio in baht and an index in points can share
    // one chart: 50 and 55 become 100 and 110. `dates` must be at least as long as `values`.
    series.push_back(Json{{"date", iso_date(dates[i])}, {"value", values[i] / values.front() * 100.0}});
  }
  return series;
}

Json rebased_portfolio(const std::vector<SeriesPoint>& points) {
  std::vector<CivilDate> dates;
  std::vector<double> values;
  for (const auto& point : points) {
    dates.push_back(point.date);
    values.push_back(point.value);
  }
  return rebased(dates, values);
}

// Keeps the members a chart needs, with an empty benchmark series, so the portfolio line can still
// be drawn when the market data is missing.
Json failure(const std::string& key, const std::string& period, const std::string& error, Json portfolio) {
  return Json{{"benchmark", key},
              {"period", period},
              {"error", error},
              {"portfolio", std::move(portfolio)},
              {"benchmark_series", Json::array()}};
}

std::optional<double> tracking_error(const std::vector<AlignedPair>& pairs) {
  std::vector<double> differences;
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    const auto& before = pairs[i - 1];
    // A step is left out when its starting value cannot serve as a divisor; the steps around it
    // still count.
    if (!(before.portfolio > 0) || !(before.close > 0)) continue;
    // The portfolio's return over the step less the benchmark's: 100 to 102 against 50 to 50.5 is
    // 0.02 - 0.01 = 0.01.
    differences.push_back((pairs[i].portfolio / before.portfolio - 1.0) - (pairs[i].close / before.close - 1.0));
  }
  // A sample deviation needs at least two differences, which takes three or more pairs.
  if (differences.size() <= 1) return std::nullopt;
  // Scales the deviation per step to a year by the square root of time, treating each step as one
  // trading day.
  return sample_sd(differences) * std::sqrt(TRADING_DAYS_PER_YEAR);
}

}  // namespace

Json compare_benchmark(App& app, Session& session, const std::string& key, const std::string& period) {
  auto points = read_portfolio_series(session, period_first_date(period, PeriodUse::benchmark, app.clock().today()));
  // Comes before the key is looked up, so an unknown benchmark with too few snapshots gets this
  // answer. Past this point front() and back() can be used.
  if (points.size() < 2) return failure(key, period, "not enough snapshots", Json::array());
  const Benchmark* benchmark = find_benchmark(key);
  if (!benchmark) return Json{{"error", "unknown benchmark " + key}};

  // Asks for closes between the first and last snapshot only, so both sides cover the same period.
  auto closes = benchmark_closes(app, *benchmark, points.front().date, points.back().date);
  if (closes.size() < 2) return failure(key, period, "no benchmark data", rebased_portfolio(points));
  auto pairs = align(points, closes);
  if (pairs.size() < 2) return failure(key, period, "alignment failed", rebased_portfolio(points));

  // Uses all the snapshots, while the benchmark's return below runs from the first aligned pair to
  // the last.
  auto portfolio_twr = twr(points);
  std::optional<double> benchmark_return;
  if (pairs.front().close > 0) benchmark_return = finite_or_none(pairs.back().close / pairs.front().close - 1.0);
  std::optional<double> alpha;
  // A portfolio return that could not be computed counts as 0 here, although portfolio_twr itself
  // is passed on without a value. Without a benchmark return there is no alpha.
  if (benchmark_return) alpha = portfolio_twr.value_or(0.0) - *benchmark_return;
  // Taken from the snapshot dates and used to annualise all three returns, so they are scaled over
  // the same span.
  int days = days_between(points.front().date, points.back().date);

  // The benchmark line is drawn from the aligned pairs, so it can have fewer dates than the
  // portfolio line, which shows all the snapshots.
  std::vector<CivilDate> close_dates;
  std::vector<double> close_values;
  for (const auto& pair : pairs) {
    close_dates.push_back(pair.date);
    close_values.push_back(pair.close);
  }
  return Json{{"benchmark", key},
              {"benchmark_label", benchmark->label},
              {"period", period},
              {"start", iso_date(points.front().date)},
              {"end", iso_date(points.back().date)},
              {"days", days},
              {"portfolio_twr", figure_json(portfolio_twr)},
              {"portfolio_twr_annualized", figure_json(annualize(portfolio_twr, days))},
              {"benchmark_total_return", figure_json(benchmark_return)},
              {"benchmark_annualized", figure_json(annualize(benchmark_return, days))},
              {"alpha_total", figure_json(alpha)},
              {"alpha_annualized", figure_json(annualize(alpha, days))},
              {"tracking_error_annualized", figure_json(tracking_error(pairs))},
              {"portfolio", rebased_portfolio(points)},
              {"benchmark_series", rebased(close_dates, close_values)}};
}

}  // namespace nuvra
