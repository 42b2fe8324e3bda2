// Returns, benchmark and risk figures through the HTTP API, over snapshot series written
// straight into the database, against figures worked out by hand.
#include "history/performance_math.h"
#include "history_fixture.h"

namespace nuvra::testing {
namespace {

// The expected values are hand-worked decimals such as 1.1 * 1.05 * 1.1, which binary floating
// point can't hold exactly, so the results are compared within this distance.
constexpr double RETURNS_EPSILON = 1e-9;

class ReturnsTest : public HistoryTest {};

// Each step's growth is (value - flow) / previous value, and the steps are multiplied. For the
// deposit in the middle that is 1,100 / 1,000 = 1.1, then (1,655 - 500) / 1,100 = 1.05, then
// 1,820.5 / 1,655 = 1.1. A withdrawal is a negative flow: (900 + 200) / 1,000 = 1.1.
TEST_F(ReturnsTest, TimeWeightedReturnTakesDepositsOutOfTheGrowth) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    double twr;
  };
  const Case cases[] = {
      {"no flows", {{0, 100}, {1, 110}, {2, 99}}, -0.01},
      {"deposit on the second day", {{0, 100}, {1, 160, 50}}, 0.10},
      {"deposit mid-period", {{0, 1000}, {10, 1100}, {20, 1655, 500}, {30, 1820.5}}, 1.1 * 1.05 * 1.1 - 1},
      {"withdrawal", {{0, 1000}, {1, 900, -200}, {2, 990}}, 1.1 * 1.1 - 1},
      {"a zero value is skipped as a base", {{0, 0}, {1, 100}, {2, 120}}, 0.2},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The cases share one database within this test, so the rows of the previous case must go
    // first or they would join the next series.
    Session(app().db().session()).exec("DELETE FROM portfolio_snapshot");
    add_series("2026-03-01", test_case.points);
    Json result = get_json("/api/portfolio/returns?period=MAX");
    EXPECT_NEAR(result["twr"].get<double>(), test_case.twr, RETURNS_EPSILON);
  }
}

TEST_F(ReturnsTest, MidPeriodDepositTotalsAndKeyOrder) {
  // The flow of 999 on the first snapshot is a decoy: money that arrived by then is already part
  // of the starting value of 1,000, so counting it would turn the total of 500 into 1,499.
  add_series("2026-01-10", {{0, 1000, 999}, {10, 1100}, {20, 1655, 500}, {30, 1820.5}});
  Json result = get_json("/api/portfolio/returns?period=MAX");
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"period", "start", "end", "days", "start_mv_thb", "end_mv_thb",
                                             "external_flow_thb", "twr", "twr_annualized", "mwr_annualized"}));
  EXPECT_EQ(result["start"], "2026-01-10");
  EXPECT_EQ(result["end"], "2026-02-09");
  EXPECT_EQ(result["days"], 30);
  EXPECT_EQ(result["external_flow_thb"], 500.0);  // the first snapshot's flow never counts
  double twr = 1.1 * 1.05 * 1.1 - 1;
  // Compounds the 30-day return over a year with the exponent 365.25 / 30 = 12.175. An error in
  // the return is magnified by that power, hence the wider tolerance.
  EXPECT_NEAR(result["twr_annualized"].get<double>(), std::pow(1 + twr, 365.25 / 30) - 1, 1e-6);
}

// 365 days is slightly less than the year of 365.25 days, so the 10 % return is raised to 365.25 /
// 365 and comes out as 0.100072. Without flows in between, the money-weighted rate must agree with
// the time-weighted one.
TEST_F(ReturnsTest, YearApartSeriesAnnualisesOverThreeHundredSixtyFiveAndAQuarterDays) {
  add_series("2025-05-21", {{0, 100}, {365, 110}});
  Json result = get_json("/api/portfolio/returns?period=MAX");
  EXPECT_NEAR(result["twr"].get<double>(), 0.1, RETURNS_EPSILON);
  EXPECT_NEAR(result["twr_annualized"].get<double>(), 0.100072, 5e-7);
  EXPECT_NEAR(result["mwr_annualized"].get<double>(), 0.100072, 5e-7);
}

TEST_F(ReturnsTest, MoneyWeightedReturnFindsAKnownRate) {
  // 1,000 at the start and 500 more on day 182, both grown at exactly 10 % a year.
  double final_value = 1000 * std::pow(1.1, 365 / 365.25) + 500 * std::pow(1.1, (365 - 182) / 365.25);
  // The value of 1,520 in the middle has no effect on the money-weighted rate, which is found from
  // the first value, the deposit and the last value. The final value is about 1,624.
  add_series("2025-05-21", {{0, 1000}, {182, 1520, 500}, {365, final_value}});
  Json result = get_json("/api/portfolio/returns?period=MAX");
  EXPECT_NEAR(result["mwr_annualized"].get<double>(), 0.10, 1e-6);
}

// Null stands for "no rate can be given", and each case reaches it by another route. In the
// second, halving in ten days means 0.5 to the power 36.5 over a year, which leaves practically
// nothing and so lies below the lowest rate searched.
TEST_F(ReturnsTest, MoneyWeightedReturnIsNullWithoutARootInsideTheSearchRange) {
  struct Case {
    const char* name;
    std::vector<Point> points;
  };
  const Case cases[] = {
      // The true rate is far above 1,000 % a year: the search ends pinned at the top bound.
      {"root above the range", {{0, 100000}, {1, 115000, 15000}, {2, 126000}}},
      // Half the money gone in ten days: the rate is below -99 %.
      {"root below the range", {{0, 100}, {10, 50}}},
      {"no sign change", {{0, 0}, {1, 0}}},
      {"one snapshot", {{0, 100}}},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Session(app().db().session()).exec("DELETE FROM portfolio_snapshot");
    add_series("2026-05-01", test_case.points);
    Json result = get_json("/api/portfolio/returns?period=MAX");
    EXPECT_TRUE(result["mwr_annualized"].is_null()) << result.dump();
  }
}

// Calls the solver directly with the flows of two series from the test above. Money put in is
// negative and the final value positive, so a snapshot series enters as its first value, its
// deposits and its last value. Hitting a bound must give an empty result and not the bound itself.
TEST_F(ReturnsTest, SearchThatEndsOnABoundIsNotAnAnswer) {
  auto on = [](int day) { return add_days(CivilDate(date::year{2026}, date::May, date::day{1}), day); };
  EXPECT_FALSE(mwr_irr({{on(0), -100000}, {on(1), -15000}, {on(2), 126000}}));
  EXPECT_FALSE(mwr_irr({{on(0), -100}, {on(10), 50}}));
  // A root inside the range, as a contrast: 100 grows to 110 in 365 days, so the yearly rate is
  // 1.1 to the power 365.25 / 365, less 1.
  auto rate = mwr_irr({{on(0), -100}, {on(365), 110}});
  ASSERT_TRUE(rate);
  EXPECT_NEAR(*rate, std::pow(1.1, 365.25 / 365) - 1, 1e-9);
}

TEST_F(ReturnsTest, SingleSnapshotAndEmptyHistory) {
  Json empty = get_json("/api/portfolio/returns?period=1Y");
  // Without any snapshot the answer is a shorter object with five keys. With one snapshot the
  // longer form comes back, dates and day count filled in and the rates null, so a client can't
  // rely on days being there.
  EXPECT_EQ(empty, (Json{{"period", "1Y"}, {"twr", nullptr}, {"mwr_annualized", nullptr}, {"start", nullptr}, {"end", nullptr}}));

  add_snapshot("2026-05-20", 100);
  Json one = get_json("/api/portfolio/returns?period=MAX");
  EXPECT_TRUE(one["twr"].is_null());
  EXPECT_TRUE(one["twr_annualized"].is_null());
  EXPECT_TRUE(one["mwr_annualized"].is_null());
  EXPECT_EQ(one["start"], one["end"]);
  EXPECT_EQ(one["days"], 0);
}

// The ages are spaced so that each window starts at a different snapshot. From 21 May, 1 January
// is 140 days back, so YTD starts at age 100 and not at 300. An unknown period is echoed in the
// answer but treated as MAX.
TEST_F(ReturnsTest, PeriodWindowsForEachComputation) {
  // One snapshot at each age (days before today, 2026-05-21).
  for (int age : {4000, 3000, 1500, 1000, 300, 100, 60, 20, 0}) add_snapshot(day_from_today(-age), 1000.0 + age);
  Json all = get_json("/api/portfolio/returns")["periods"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : all.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"1M", "3M", "YTD", "1Y", "3Y", "MAX"}));
  struct Case {
    const char* period;
    std::string returns_start, benchmark_start, risk_start;
  };
  // The longest window differs by endpoint: returns reach the oldest snapshot, the benchmark stops
  // short of age 3,000, and risk stops short of age 4,000. Risk also has no 1M window and falls
  // back to its longest one there, which is why that row expects age 3,000.
  const Case cases[] = {
      {"1M", day_from_today(-20), day_from_today(-20), day_from_today(-3000)},
      {"3M", day_from_today(-60), day_from_today(-60), day_from_today(-60)},
      {"YTD", day_from_today(-100), day_from_today(-100), day_from_today(-100)},
      {"1Y", day_from_today(-300), day_from_today(-300), day_from_today(-300)},
      {"3Y", day_from_today(-1000), day_from_today(-1000), day_from_today(-1000)},
      {"MAX", day_from_today(-4000), day_from_today(-1500), day_from_today(-3000)},
      {"anything", day_from_today(-4000), day_from_today(-1500), day_from_today(-3000)},
  };
  // An empty chart is enough, because the checks below look at the portfolio side and its start
  // date, which are answered even when the benchmark has no closes.
  serve_closes("ACWI", {});
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.period);
    std::string period = test_case.period;
    // The combined answer lists just the six known periods, so the made-up one is checked only
    // through its own request.
    if (all.contains(period)) {
      EXPECT_EQ(all[period]["start"], test_case.returns_start);
    }
    Json returns = get_json("/api/portfolio/returns?period=" + period);
    EXPECT_EQ(returns["period"], period);
    EXPECT_EQ(returns["start"], test_case.returns_start);
    EXPECT_EQ(returns["end"], day_from_today(0));
    Json risk = get_json("/api/portfolio/risk?period=" + period);
    Json benchmark = get_json("/api/portfolio/benchmark?period=" + period);
    std::size_t benchmark_points = benchmark["portfolio"].size();
    ASSERT_GT(benchmark_points, 0u);
    EXPECT_EQ(benchmark["portfolio"][0]["date"], test_case.benchmark_start);
    // Risk needs five snapshots. The 3M window holds three (ages 60, 20, 0) and YTD four, so those
    // answer with the error, while 1Y holds exactly five and is the shortest window that gives a
    // start date.
    if (risk.contains("error")) {
      EXPECT_EQ(risk, (Json{{"error", "not enough snapshots (need ≥5 days)"}, {"period", period}}));
    } else {
      EXPECT_EQ(risk["start"], test_case.risk_start);
    }
  }
}

// ---- risk ----

TEST_F(ReturnsTest, RiskFiguresOfAShortSeries) {
  // Daily returns +10 %, -10 %, +5 %, -20 %, 292 days from first to last snapshot.
  add_series("2025-06-01", {{0, 100}, {73, 110}, {146, 99}, {219, 103.95}, {292, 83.16}});
  serve_closes("ACWI", {});
  Json risk = get_json("/api/portfolio/risk");
  EXPECT_EQ(risk["period"], "MAX");
  EXPECT_EQ(risk["obs_days"], 4);
  // The mean return is -0.0375 and the squared deviations add up to 0.056875. Dividing by 3, one
  // less than the number of returns, and taking the root gives 0.1377. Dividing by 4 would fail
  // this check.
  EXPECT_NEAR(risk["vol_daily"].get<double>(), 0.13768926368215262, 1e-12);
  // Volatility is scaled by the root of 252 trading days, 0.1377 x 15.87 = 2.186, whereas the
  // return below is annualised over calendar days: 0.8316 to the power 365.25 / 292, less 1, is
  // -0.206.
  EXPECT_NEAR(risk["vol_annualized"].get<double>(), 2.1857492994394407, 1e-12);
  EXPECT_NEAR(risk["vol_annualized_pct"].get<double>(), 218.57492994394407, 1e-10);
  EXPECT_NEAR(risk["total_return"].get<double>(), -0.1684, 1e-12);
  EXPECT_NEAR(risk["annualized_return"].get<double>(), -0.20599262840044463, 1e-12);
  // Sharpe is (-0.20599 - 0.015) / 2.18575 = -0.1011. Sortino keeps the numerator and uses the
  // losses -0.10 and -0.20: their sample deviation of 0.0707 x 15.87 is 1.1225, which gives
  // -0.1969.
  EXPECT_NEAR(risk["sharpe_ratio"].get<double>(), -0.10110611882941956, 1e-12);
  // Downside spread of the losses around their own mean, not below zero: -0.196876.
  EXPECT_NEAR(risk["sortino_ratio"].get<double>(), -0.196876, 5e-7);
  EXPECT_TRUE(risk["beta_vs_benchmark"].is_null());
  EXPECT_EQ(risk["benchmark_ticker"], "ACWI");
  // No risk-free figure has been stored in this test's database, so the fallback of 1.5 % is used
  // and the source field says so. The Sharpe and Sortino values above depend on it.
  EXPECT_EQ(risk["risk_free_used"], 0.015);
  EXPECT_EQ(risk["risk_free_source"], "fallback (no snapshot)");
}

// The maximum drawdown is the deepest fall from an earlier high, and the current one compares the
// last value with the highest so far. In the second case 120 to 90 is -25 %, while the last value
// gives 96 / 120 - 1 = -20 %, both measured from day 1.
TEST_F(ReturnsTest, DrawdownAndCurrentDrawdown) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    double max_dd_pct;
    int peak_day, trough_day;
    // Held as Json so that a case can expect null: when the peak is 0 there is nothing to divide
    // by, and the current drawdown is left undefined while the maximum is reported as 0.
    Json current_dd_pct;
    int current_peak_day;
  };
  // When nothing was lost, peak and trough both stay on the first day, yet the current peak moves
  // on to the latest high, day 4 in the third case.
  const Case cases[] = {
      {"recovered to a new high", {{0, 100}, {1, 80}, {2, 90}, {3, 95}, {4, 120}}, -20.0, 0, 1, 0.0, 4},
      {"still below the peak", {{0, 100}, {1, 120}, {2, 90}, {3, 100}, {4, 96}}, -25.0, 1, 2, -20.0, 1},
      {"never fell", {{0, 100}, {1, 100}, {2, 101}, {3, 102}, {4, 103}}, 0.0, 0, 0, 0.0, 4},
      {"empty portfolio throughout", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 0.0, 0, 0, nullptr, 0},
  };
  serve_closes("ACWI", {});
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Session(app().db().session()).exec("DELETE FROM portfolio_snapshot");
    add_series("2026-05-01", test_case.points);
    Json drawdown = get_json("/api/portfolio/risk")["max_drawdown"];
    auto day = [](int offset) { return iso_date(add_days(CivilDate(date::year{2026}, date::May, date::day{1}), offset)); };
    EXPECT_NEAR(drawdown["max_dd_pct"].get<double>(), test_case.max_dd_pct, 1e-9);
    EXPECT_EQ(drawdown["peak_date"], day(test_case.peak_day));
    EXPECT_EQ(drawdown["trough_date"], day(test_case.trough_day));
    if (test_case.current_dd_pct.is_null()) {
      EXPECT_TRUE(drawdown["current_dd_pct"].is_null());
    } else {
      EXPECT_NEAR(drawdown["current_dd_pct"].get<double>(), test_case.current_dd_pct.get<double>(), 1e-9);
    }
    EXPECT_EQ(drawdown["current_peak_date"], day(test_case.current_peak_day));
  }
}

// Four snapshots are one too few. The drawdown cases above pass with exactly five, so the two
// tests together fix the limit.
TEST_F(ReturnsTest, RiskNeedsFiveSnapshots) {
  add_series("2026-05-01", {{0, 100}, {1, 101}, {2, 102}, {3, 103}});
  EXPECT_EQ(get_json("/api/portfolio/risk"), (Json{{"error", "not enough snapshots (need ≥5 days)"}, {"period", "MAX"}}));
}

// Beta is the covariance of the daily changes divided by the variance of the index's changes,
// using dates both series have. On 15 May the portfolio loses 0.96 % against 1.92 %, and on 16 May
// it gains 2.91 % against 3.92 %. The other days match, so beta ends below 1.
TEST_F(ReturnsTest, BetaAgainstFakeClosesWithAndWithoutEnoughCommonDates) {
  add_series("2026-05-11", {{0, 100}, {1, 102}, {2, 101}, {3, 104}, {4, 103}, {5, 106}, {6, 108}});
  std::vector<std::pair<std::string, double>> closes = {{"2026-05-11", 50}, {"2026-05-12", 51}, {"2026-05-13", 50.5},
                                                        {"2026-05-14", 52}, {"2026-05-15", 51}, {"2026-05-16", 53},
                                                        {"2026-05-17", 54}};
  // The risk endpoint uses the text as the ticker itself: SET, not ^SET.BK.
  serve_closes("SET", closes);
  Json risk = get_json("/api/portfolio/risk?benchmark=SET");
  EXPECT_NEAR(risk["beta_vs_benchmark"].get<double>(), 0.779808525155855, 1e-12);
  EXPECT_EQ(risk["benchmark_ticker"], "SET");
  // The counts prove which symbol was fetched. The benchmark endpoint does turn SET into ^SET.BK,
  // so the same query text means different charts on the two endpoints.
  EXPECT_EQ(chart_requests("SET"), 1);
  EXPECT_EQ(chart_requests("^SET.BK"), 0);

  // Five common dates are not enough (more than five are needed).
  closes.resize(5);
  // Replaces the served chart with the shorter list. The next answer changes with it, so the
  // closes of the previous request are not reused.
  serve_closes("SET", closes);
  EXPECT_TRUE(get_json("/api/portfolio/risk?benchmark=SET")["beta_vs_benchmark"].is_null());

  // A failed fetch is no data, not a failed request.
  market.quote_status("ACWI", 500);
  // Without a benchmark in the query ACWI is used, and its chart now fails. The seven snapshots
  // still give six daily returns, so only beta is lost.
  Json without = get_json("/api/portfolio/risk");
  EXPECT_TRUE(without["beta_vs_benchmark"].is_null());
  EXPECT_EQ(without["obs_days"], 6);
}

TEST_F(ReturnsTest, TickerTextIsBoundedAndEncoded) {
  add_series("2026-05-11", {{0, 100}, {1, 102}, {2, 101}, {3, 104}, {4, 103}});
  const std::string too_long(21, 'A');
  get_json("/api/portfolio/risk?benchmark=" + too_long, 422);
  get_json("/api/portfolio/benchmark?benchmark=" + too_long, 422);
  // The server decodes the query to A/B?x and has to encode it again for the chart address. Left
  // as it is, the slash would add a path segment and the question mark would start a query string.
  get_json("/api/portfolio/risk?benchmark=A%2FB%3Fx");
  auto requests = market.upstream().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests.back().target.find("A%2FB%3Fx"), std::string::npos) << requests.back().target;
}

// ---- benchmark ----

TEST_F(ReturnsTest, BenchmarkComparisonRebasedToOneHundred) {
  add_series("2026-05-11", {{0, 100}, {1, 102}, {2, 101}, {3, 104}, {4, 103}, {5, 106}, {6, 108}});
  // The close of 8 May lies before the first snapshot and must not become the base: from 50 the
  // index gains 10 %, but from 49 it would gain about 12 %.
  serve_closes("ACWI", {{"2026-05-08", 49}, {"2026-05-11", 50}, {"2026-05-12", 51}, {"2026-05-13", 50.5},
                        {"2026-05-14", 52}, {"2026-05-15", 51}, {"2026-05-16", 53}, {"2026-05-17", 55}});
  Json result = get_json("/api/portfolio/benchmark");
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"benchmark", "benchmark_label", "period", "start", "end", "days",
                                             "portfolio_twr", "portfolio_twr_annualized", "benchmark_total_return",
                                             "benchmark_annualized", "alpha_total", "alpha_annualized",
                                             "tracking_error_annualized", "portfolio", "benchmark_series"}));
  EXPECT_EQ(result["benchmark_label"], "MSCI ACWI ETF");
  EXPECT_EQ(result["period"], "YTD");
  EXPECT_EQ(result["days"], 6);
  EXPECT_NEAR(result["portfolio_twr"].get<double>(), 0.08, 1e-12);
  EXPECT_NEAR(result["benchmark_total_return"].get<double>(), 0.10, 1e-12);
  EXPECT_NEAR(result["alpha_total"].get<double>(), -0.02, 1e-12);
  // The annualised alpha compounds the total gap itself, 0.98 to the power 365.25 / 6, less 1. It
  // is not the difference between the two annualised returns, which over six days would be a very
  // different number.
  EXPECT_NEAR(result["alpha_annualized"].get<double>(), std::pow(0.98, 365.25 / 6) - 1, 1e-12);
  EXPECT_NEAR(result["benchmark_annualized"].get<double>(), std::pow(1.10, 365.25 / 6) - 1, 1e-9);
  // Plain value changes against the index's, sample spread x sqrt(252).
  std::vector<double> p = {100, 102, 101, 104, 103, 106, 108}, c = {50, 51, 50.5, 52, 51, 53, 55}, differences;
  // Starts at 1 because each change needs the value before it, so seven points give six
  // differences. Only 15, 16 and 17 May contribute, as the changes are equal on the first three
  // days.
  for (int i = 1; i < 7; ++i) differences.push_back((p[i] / p[i - 1] - 1) - (c[i] / c[i - 1] - 1));
  EXPECT_NEAR(result["tracking_error_annualized"].get<double>(), sample_sd(differences) * std::sqrt(252.0), 1e-12);
  ASSERT_EQ(result["portfolio"].size(), 7u);
  EXPECT_EQ(result["portfolio"][0], (Json{{"date", "2026-05-11"}, {"value", 100.0}}));
  EXPECT_NEAR(result["portfolio"][6]["value"].get<double>(), 108.0, 1e-12);
  ASSERT_EQ(result["benchmark_series"].size(), 7u);  // the close before the first snapshot is dropped
  EXPECT_EQ(result["benchmark_series"][0]["date"], "2026-05-11");
  EXPECT_NEAR(result["benchmark_series"][6]["value"].get<double>(), 110.0, 1e-12);
}

TEST_F(ReturnsTest, BenchmarkBlendsAndFailures) {
  // Fewer than two snapshots comes first, even before an unknown key.
  add_snapshot("2026-05-11", 100);
  // One snapshot can't give a return, and that check runs before the benchmark key is looked up.
  // The same unknown key gets its own error below, once there are three snapshots.
  EXPECT_EQ(get_json("/api/portfolio/benchmark?benchmark=XYZ"),
            (Json{{"benchmark", "XYZ"}, {"period", "YTD"}, {"error", "not enough snapshots"},
                  {"portfolio", Json::array()}, {"benchmark_series", Json::array()}}));
  add_series("2026-05-12", {{0, 110}, {1, 121}});
  EXPECT_EQ(get_json("/api/portfolio/benchmark?benchmark=XYZ"), (Json{{"error", "unknown benchmark XYZ"}}));

  market.quote_status("VT", 503);
  // A failed fetch still returns the portfolio's own three points, so a chart can be drawn without
  // the index.
  Json failed = get_json("/api/portfolio/benchmark?benchmark=VT");
  EXPECT_EQ(failed["error"], "no benchmark data");
  EXPECT_EQ(failed["portfolio"].size(), 3u);
  EXPECT_TRUE(failed["benchmark_series"].empty());

  // 60/40: 0.6 ACWI + 0.4 AGG on the dates both have.
  serve_closes("ACWI", {{"2026-05-11", 100}, {"2026-05-12", 110}, {"2026-05-13", 120}});
  serve_closes("AGG", {{"2026-05-11", 50}, {"2026-05-13", 55}});
  // AGG has no close on 12 May, so that date is dropped and two points remain. The weights apply
  // to prices and not to returns: 0.6 x 100 + 0.4 x 50 = 80 becomes 0.6 x 120 + 0.4 x 55 = 94, a
  // gain of 17.5 %, where weighted returns would give 16 %.
  Json blend = get_json("/api/portfolio/benchmark?benchmark=60_40");
  EXPECT_EQ(blend["benchmark_label"], "60/40 (60% ACWI + 40% AGG)");
  EXPECT_NEAR(blend["benchmark_total_return"].get<double>(), (0.6 * 120 + 0.4 * 55) / (0.6 * 100 + 0.4 * 50) - 1, 1e-12);
  EXPECT_EQ(blend["benchmark_series"].size(), 2u);

  // SET is fetched as ^SET.BK; closes on other dates than the snapshots pair with the
  // latest snapshot on or before them.
  serve_closes("^SET.BK", {{"2026-05-10", 1000}, {"2026-05-12", 1100}, {"2026-05-15", 1210}});
  // No close falls on 11 May, the day of the first snapshot, and the one from 10 May serves as the
  // starting value: 1,210 / 1,000 - 1 = 0.21. The last close, on 15 May, pairs with the snapshot
  // of 13 May.
  Json set = get_json("/api/portfolio/benchmark?benchmark=SET");
  EXPECT_EQ(chart_requests("^SET.BK"), 1);
  EXPECT_NEAR(set["benchmark_total_return"].get<double>(), 0.21, 1e-12);
  ASSERT_EQ(set["benchmark_series"].size(), 3u);
  // Portfolio change on carried pairs: 100 -> 110 -> 121 against 1000 -> 1100 -> 1210.
  EXPECT_NEAR(set["tracking_error_annualized"].get<double>(), 0.0, 1e-12);
}

// Rebasing to 100 divides by the first value, which is 0 here, so the portfolio series is left
// empty. The time-weighted return skips the zero base and still gives 110 / 100 - 1 = 0.1, and the
// index series keeps its three points.
TEST_F(ReturnsTest, ZeroFirstValueGivesNoRebasedSeries) {
  add_series("2026-05-11", {{0, 0}, {1, 100}, {2, 110}});
  serve_closes("ACWI", {{"2026-05-11", 50}, {"2026-05-12", 51}, {"2026-05-13", 52}});
  Json result = get_json("/api/portfolio/benchmark");
  EXPECT_TRUE(result["portfolio"].empty());
  EXPECT_NEAR(result["portfolio_twr"].get<double>(), 0.1, 1e-12);
  EXPECT_EQ(result["benchmark_series"].size(), 3u);
}

}  // namespace
}  // namespace nuvra::testing
