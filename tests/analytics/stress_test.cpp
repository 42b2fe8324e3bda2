// Stress scenarios through the HTTP API over a mixed portfolio worked out by hand
// (USD 40 baht): a THB fund of 1,000,000, a US share of 100,000, a Thai share of 3,425,
// USD crypto of 100,000 and THB cash of 50,000.
#include "core/numbers.h"
#include "valuation/valuation_fixture.h"

namespace nuvra::testing {
namespace {

// Each test builds its portfolio through the API, asks for a stress result and compares the
// returned rows with amounts worked out by hand. The holding ids recorded during set-up are the
// link between the two, since rows come back sorted by loss. GoogleTest makes a new fixture for
// each test, so nothing carries over, and a test that skips the set-up runs on an empty portfolio.
class StressTest : public PortfolioTest {
 protected:
  // Filled by mixed_portfolio under short keys such as "fund" or "us". Indexing with a key that
  // was never stored inserts id 0, so a mistyped key compiles and shows up only as a row that is
  // not found.
  std::map<std::string, std::int64_t> ids;

  // The quantities and prices give the round values the tests count on: 80,000 × 12.5 = 1,000,000
  // for the fund, 10 × 250 × 40 = 100,000 for the US share, 100 × 34.25 = 3,425 for the Thai share
  // and 0.05 × 50,000 × 40 = 100,000 for the crypto. Apart from cash, the average costs differ
  // from the prices, so a value taken from cost by mistake would fail. Changing any number here
  // changes the totals expected below.
  void mixed_portfolio() {
    market.quote("USDTHB=X", 40.0);
    market.quote("AAPL", 250.0);
    market.quote("PTT.BK", 34.25);
    market.quote("BTC-USD", 50000.0);
    market.nav("M0001", "A", 12.5);
    add_fund_master("M0001");
    ids["fund"] = create({{"asset_type", "mutual_fund"}, {"symbol", "KF-A"}, {"display_name", "Fund A"},
                          {"proj_id", "M0001"}, {"fund_class_name", "A"}, {"quantity", 80000}, {"avg_cost_native", 10}});
    ids["us"] = create({{"asset_type", "us_equity"}, {"symbol", "AAPL"}, {"display_name", "Apple"},
                        {"native_ccy", "USD"}, {"quantity", 10}, {"avg_cost_native", 150}});
    ids["thai"] = create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"},
                          {"quantity", 100}, {"avg_cost_native", 30}});
    ids["crypto"] = create({{"asset_type", "crypto"}, {"symbol", "BTC-USD"}, {"display_name", "Bitcoin"},
                            {"native_ccy", "USD"}, {"quantity", 0.05}, {"avg_cost_native", 40000}});
    ids["cash"] = create({{"asset_type", "cash"}, {"symbol", "KBANK"}, {"display_name", "Savings"},
                          {"quantity", 50000}, {"avg_cost_native", 1}});
  }

  // Finds a row by id because its position depends on the size of the loss. Without a match it
  // returns a null Json, and reading a number from a field of that throws, so a missing row fails
  // the test instead of passing as 0.
  static Json row_of(const Json& result, std::int64_t id) {
    for (const auto& row : result["rows"]) {
      if (row["holding_id"] == id) return row;
    }
    return nullptr;
  }
};

TEST_F(StressTest, GlobalFinancialCrisisMovesEachHoldingByItsClassAndTheBaht) {
  mixed_portfolio();
  Json result = get_json("/api/portfolio/stress?scenario=GFC_2008");
  EXPECT_EQ(result["scenario"], "GFC_2008");
  EXPECT_EQ(result["label"], "Global Financial Crisis (Oct 2007 → Mar 2009, ~17 months)");
  // Shocks are fractions (−0.45) while the row fields further down are percentages (−45). A
  // negative baht figure means a weaker baht: −0.05 raises dollar holdings by 5 %.
  EXPECT_EQ(result["shocks"]["by_class"]["mutual_fund"], -0.45);
  EXPECT_EQ(result["shocks"]["fx_thb_strengthen_pct"], -0.05);

  struct Expected {
    const char* key;
    double before, after, delta, delta_pct, class_pct, fx_pct;
  };
  // Class and currency shocks multiply. Adding −55 and +5 would leave the US share at 50,000
  // instead of 47,250.
  const Expected table[] = {
      {"fund", 1000000, 550000, -450000, -45, -45, 0},
      {"us", 100000, 47250, -52750, -52.75, -55, 5},       // 0.45 × 1.05 − 1 = −0.5275
      {"thai", 3425, 3425, 0, 0, 0, 0},                     // no shock for Thai shares
      {"crypto", 100000, 105000, 5000, 5, 0, 5},            // the weaker baht only
      {"cash", 50000, 50000, 0, 0, 0, 0},
  };
  for (const auto& expected : table) {
    Json row = row_of(result, ids[expected.key]);
    // An assertion that ends the test, so the comparisons below do not read fields of a null row.
    // The key is printed because all five holdings share these lines.
    ASSERT_FALSE(row.is_null()) << expected.key;
    EXPECT_DOUBLE_EQ(row["mv_before_thb"].get<double>(), expected.before) << expected.key;
    EXPECT_DOUBLE_EQ(row["mv_after_thb"].get<double>(), expected.after) << expected.key;
    EXPECT_DOUBLE_EQ(row["delta_thb"].get<double>(), expected.delta) << expected.key;
    EXPECT_DOUBLE_EQ(row["delta_pct"].get<double>(), expected.delta_pct) << expected.key;
    EXPECT_DOUBLE_EQ(row["class_shock_pct"].get<double>(), expected.class_pct) << expected.key;
    EXPECT_DOUBLE_EQ(row["fx_impact_pct"].get<double>(), expected.fx_pct) << expected.key;
  }
  EXPECT_EQ(row_of(result, ids["us"])["ccy"], "USD");
  // Sums of the table's columns: 550,000 + 47,250 + 3,425 + 105,000 + 50,000 = 755,675 after the
  // shock. The percentage is taken from the totals and rounded to two decimals, −39.71, not
  // averaged over the rows.
  EXPECT_DOUBLE_EQ(result["total_mv_before_thb"].get<double>(), 1253425);
  EXPECT_DOUBLE_EQ(result["total_mv_after_thb"].get<double>(), 755675);
  EXPECT_DOUBLE_EQ(result["total_delta_thb"].get<double>(), -497750);
  EXPECT_DOUBLE_EQ(result["total_delta_pct"].get<double>(), round_to(-497750.0 / 1253425.0 * 100.0, 2));

  // Largest loss first; equal deltas keep the views' order (cash before the Thai share).
  std::vector<std::int64_t> order;
  for (const auto& row : result["rows"]) order.push_back(row["holding_id"].get<std::int64_t>());
  EXPECT_EQ(order, (std::vector<std::int64_t>{ids["fund"], ids["us"], ids["cash"], ids["thai"], ids["crypto"]}));
}

TEST_F(StressTest, BahtDevaluationZeroesEveryForeignHolding) {
  mixed_portfolio();
  Json result = get_json("/api/portfolio/stress?scenario=USDTHB_SHOCK_1997");
  EXPECT_DOUBLE_EQ(row_of(result, ids["us"])["mv_after_thb"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(row_of(result, ids["crypto"])["mv_after_thb"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(row_of(result, ids["crypto"])["fx_impact_pct"].get<double>(), -100.0);
  // Held in baht, the fund feels only its class shock, which halves 1,000,000.
  EXPECT_DOUBLE_EQ(row_of(result, ids["fund"])["mv_after_thb"].get<double>(), 500000.0);
}

TEST_F(StressTest, AllScenariosComeInTableOrderAndLeaveThaiSharesAlone) {
  mixed_portfolio();
  // Without a scenario parameter the answer holds one full result for each scenario, keyed by its
  // name.
  Json all = get_json("/api/portfolio/stress")["scenarios"];
  std::vector<std::string> keys;
  // The order of the keys is part of what is tested, so this depends on Json keeping insertion
  // order; a type that sorts its keys would put BLACK_MONDAY_1987 first.
  for (const auto& [key, scenario] : all.items()) {
    keys.push_back(key);
    EXPECT_TRUE(scenario.contains("label")) << key;
    EXPECT_DOUBLE_EQ(row_of(scenario, ids["thai"])["delta_thb"].get<double>(), 0.0) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"GFC_2008", "COVID_2020", "BOND_2022", "BLACK_MONDAY_1987",
                                            "TAPER_TANTRUM_2013", "USDTHB_SHOCK_1997", "MELT_UP_NEUTRAL"}));
  // A shock must not touch the value before it, so this equals the unshocked portfolio.
  EXPECT_DOUBLE_EQ(all["MELT_UP_NEUTRAL"]["total_mv_before_thb"].get<double>(), 1253425);
}

TEST_F(StressTest, UnknownScenarioNamesTheSevenKeys) {
  Json result = get_json("/api/portfolio/stress?scenario=FOO");
  EXPECT_EQ(result["error"], "unknown scenario FOO");
  EXPECT_EQ(result["available"].size(), 7u);
  // The list of valid keys starts like the scenario table in the test above.
  EXPECT_EQ(result["available"][0], "GFC_2008");
  EXPECT_FALSE(result.contains("rows"));
}

// With nothing held the percentage has a zero total as its divisor. It must come out as 0 on both
// the named and the custom route; a NaN would be written to JSON as null and fail the comparison.
TEST_F(StressTest, EmptyPortfolioGivesZeroTotalsAndNoRows) {
  Json result = get_json("/api/portfolio/stress?scenario=COVID_2020");
  EXPECT_EQ(result["total_mv_before_thb"], 0.0);
  EXPECT_EQ(result["total_delta_thb"], 0.0);
  EXPECT_EQ(result["total_delta_pct"], 0.0);
  EXPECT_TRUE(result["rows"].empty());
  Json custom = post_json("/api/portfolio/stress/custom", {{"fx_thb_strengthen_pct", 0.5}});
  EXPECT_EQ(custom["total_delta_pct"], 0.0);
}

TEST_F(StressTest, CustomExchangeRateShockLowersOnlyForeignHoldings) {
  mixed_portfolio();
  // A positive value is a stronger baht: 100,000 × (1 − 0.1) = 90,000 for each of the two dollar
  // holdings, hence −20,000 in total.
  Json result = post_json("/api/portfolio/stress/custom", {{"fx_thb_strengthen_pct", 0.1}});
  EXPECT_DOUBLE_EQ(row_of(result, ids["us"])["delta_thb"].get<double>(), -10000);
  EXPECT_DOUBLE_EQ(row_of(result, ids["crypto"])["delta_thb"].get<double>(), -10000);
  EXPECT_DOUBLE_EQ(row_of(result, ids["fund"])["delta_thb"].get<double>(), 0);
  EXPECT_DOUBLE_EQ(row_of(result, ids["cash"])["delta_thb"].get<double>(), 0);
  EXPECT_DOUBLE_EQ(result["total_delta_thb"].get<double>(), -20000);
  EXPECT_FALSE(result.contains("label"));

  // Parts left out of the body count as no shock: without a currency figure the baht stays put,
  // and classes not named, such as the US share, do not move. A shock of 1.0 doubles the crypto to
  // 200,000.
  Json by_class = post_json("/api/portfolio/stress/custom", {{"by_class", {{"cash", -0.5}, {"crypto", 1.0}}}});
  EXPECT_DOUBLE_EQ(row_of(by_class, ids["cash"])["mv_after_thb"].get<double>(), 25000);
  EXPECT_DOUBLE_EQ(row_of(by_class, ids["crypto"])["mv_after_thb"].get<double>(), 200000);
  EXPECT_DOUBLE_EQ(row_of(by_class, ids["us"])["delta_thb"].get<double>(), 0);
}

TEST_F(StressTest, CustomShockRefusesBodiesThatAreNotShocks) {
  // One body that is no object, then wrong types for the class map, for a value inside it and for
  // the currency figure. Numeric text and true are refused too, not converted.
  const Json refused[] = {
      Json::array({1, 2}),
      {{"by_class", "us_equity"}},
      {{"by_class", Json::array({-0.1})}},
      {{"by_class", {{"us_equity", "-0.1"}}}},
      {{"fx_thb_strengthen_pct", "0.1"}},
      {{"fx_thb_strengthen_pct", true}},
  };
  for (const auto& body : refused) {
    // Posts directly to keep the raw reply, so that a failure can print both the body sent and the
    // answer. The check that a reply came has to precede its use.
    auto reply = test->post("/api/portfolio/stress/custom", body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 422) << dump_json(body) << " " << reply->body;
    EXPECT_EQ(body_of(reply)["code"], "validation_failed") << dump_json(body);
  }
}

}  // namespace
}  // namespace nuvra::testing
