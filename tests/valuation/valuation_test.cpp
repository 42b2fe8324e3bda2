// Valuation through the HTTP API against fake market data: prices per asset type, THB
// conversion and its fallbacks, the holding view's shape, and the payload cache.
#include <thread>

#include "core/files.h"
#include "providers/quote_provider.h"
#include "support/temp_dir.h"
#include "valuation/fx_rates.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

// Drives the portfolio endpoints end to end: a test sets fake prices, creates holdings over HTTP,
// then compares the JSON views and totals with figures worked out by hand. The first half covers
// pricing, currency conversion and daily changes, the second half the payload cache with its
// background refresh and mirror file. Time comes from the app's test clock, so expiry is tested by
// advancing it, while upstream latency is real time and opens windows for races. Since a stale
// read answers with the old payload and refreshes behind it, such tests call wait_for_refresh
// before they look at the new state.
constexpr double VALUATION_EPSILON = 1e-6;

// A mixed portfolio whose values were worked out by hand (USD 36, SGD 27).
class MixedPortfolio : public PortfolioTest {
 protected:
  // Maps a short name used by the tests to the id the API returned.
  std::map<std::string, std::int64_t> ids;

  // Prices are set before the holdings are created, so no valuation can meet a missing quote. The
  // Thai holdings leave out native_ccy and are expected to convert at 1.
  void SetUp() override {
    market.quote("USDTHB=X", 36.0);
    market.quote("SGDTHB=X", 27.0);
    market.quote("PTT.BK", 34.25);
    market.quote("AAPL", 200.0);
    market.quote("D05.SI", 35.5);
    market.quote("BTC-USD", 60000.0);
    market.nav("M0001", "A", 12.5);
    // The first figure prices the bar and the second the ornament, as the expected table below
    // shows.
    market.gold(41250.0, 40500.0);
    add_fund_master("M0001");
    ids["fund"] = create({{"asset_type", "mutual_fund"}, {"symbol", "KF-A"}, {"display_name", "Fund A"},
                          {"proj_id", "M0001"}, {"fund_class_name", "A"}, {"quantity", 1000}, {"avg_cost_native", 10}});
    ids["thai"] = create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"},
                          {"quantity", 100}, {"avg_cost_native", 30}});
    ids["us"] = create({{"asset_type", "us_equity"}, {"symbol", "AAPL"}, {"display_name", "Apple"},
                        {"native_ccy", "USD"}, {"quantity", 10}, {"avg_cost_native", 150}});
    ids["sg"] = create({{"asset_type", "sg_equity"}, {"symbol", "D05.SI"}, {"display_name", "DBS"},
                        {"native_ccy", "SGD"}, {"quantity", 100}, {"avg_cost_native", 30}});
    ids["crypto"] = create({{"asset_type", "crypto"}, {"symbol", "BTC-USD"}, {"display_name", "Bitcoin"},
                            {"native_ccy", "USD"}, {"quantity", 0.5}, {"avg_cost_native", 40000}});
    ids["bond"] = create({{"asset_type", "thai_bond"}, {"symbol", "LB29DA"}, {"display_name", "Gov bond"},
                          {"quantity", 100}, {"avg_cost_native", 1000}, {"current_price_native_override", 1015}});
    ids["cash"] = create({{"asset_type", "cash"}, {"symbol", "KBANK"}, {"display_name", "Savings"},
                          {"quantity", 50000}, {"avg_cost_native", 1}, {"interest_rate_pct", 1.5}});
    ids["bar"] = create({{"asset_type", "gold_physical"}, {"symbol", "BAR"}, {"display_name", "Gold bar"},
                         {"gold_kind", "bar"}, {"quantity", 2}, {"avg_cost_native", 40000}});
    ids["ornament"] = create({{"asset_type", "gold_physical"}, {"symbol", "ORN"}, {"display_name", "Necklace"},
                              {"gold_kind", "ornament"}, {"quantity", 1}, {"avg_cost_native", 38000}});
    ids["property"] = create({{"asset_type", "real_estate"}, {"display_name", "Condo"}, {"quantity", 1},
                              {"avg_cost_native", 3000000}, {"current_price_native_override", 3500000}});
  }
};

TEST_F(MixedPortfolio, EveryAssetTypeIsValuedInBahtAsWorkedOutByHand) {
  Json payload = summary();
  // The price is in the holding's own currency, the other two amounts are in baht.
  struct Expected {
    const char* name;
    double price, market_value_thb, cost_thb;
    const char* source;
  };
  // Foreign rows spell out the rate to show both steps: 10 AAPL at 200 is USD 2000, times 36 is
  // 72000 baht, against a cost of 1500 * 36 = 54000. Cost uses the same current rate as value, so
  // the profit of 18000 holds no separate currency gain.
  const Expected expected[] = {
      {"fund", 12.5, 12500, 10000, "sec_api"},
      {"thai", 34.25, 3425, 3000, "yahoo_finance"},
      {"us", 200, 2000 * 36.0, 1500 * 36.0, "yahoo_finance"},
      {"sg", 35.5, 3550 * 27.0, 3000 * 27.0, "yahoo_finance"},
      {"crypto", 60000, 30000 * 36.0, 20000 * 36.0, "yahoo_finance"},
      {"bond", 1015, 101500, 100000, "manual"},
      {"cash", 1, 50000, 50000, "identity"},
      {"bar", 41250, 82500, 80000, "thai_gold_assoc"},
      {"ornament", 40500, 40500, 38000, "thai_gold_assoc"},
      {"property", 3500000, 3500000, 3000000, "manual"},
  };
  for (const auto& row : expected) {
    // A misspelt name would not fail here: operator[] adds it to the map with id 0, and view_of
    // then finds no such holding.
    Json view = view_of(payload, ids[row.name]);
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(view["current_price_native"].get<double>(), row.price, VALUATION_EPSILON);
    EXPECT_NEAR(view["market_value_thb"].get<double>(), row.market_value_thb, VALUATION_EPSILON);
    EXPECT_NEAR(view["cost_total_thb"].get<double>(), row.cost_thb, VALUATION_EPSILON);
    EXPECT_NEAR(view["unrealized_pl_thb"].get<double>(), row.market_value_thb - row.cost_thb, VALUATION_EPSILON);
    EXPECT_EQ(view["price_source"], row.source);
    EXPECT_TRUE(view["error"].is_null());
    EXPECT_EQ(view["price_stale"], false);
  }
  // From here on this local hides the fixture's summary() method, so the payload has to be fetched
  // above.
  const Json& summary = payload["summary"];
  // The sum of the ten rows: 12500 + 3425 + 72000 + 95850 + 1080000 + 101500 + 50000 + 82500 +
  // 40500 + 3500000 = 5038275. Costs add up to 4136000 in the same way, which leaves 902275.
  // Nothing here is a debt, so net worth equals market value.
  EXPECT_NEAR(summary["total_market_value_thb"].get<double>(), 5038275.0, VALUATION_EPSILON);
  EXPECT_NEAR(summary["total_cost_thb"].get<double>(), 4136000.0, VALUATION_EPSILON);
  EXPECT_NEAR(summary["total_unrealized_pl_thb"].get<double>(), 902275.0, VALUATION_EPSILON);
  EXPECT_NEAR(summary["net_worth_thb"].get<double>(), 5038275.0, VALUATION_EPSILON);
  // Lists just the currencies that got a live rate; the ones the fake has no quote for are absent
  // rather than shown with a fallback.
  EXPECT_EQ(summary["fx_rates"], (Json{{"USD", 36.0}, {"SGD", 27.0}}));
  EXPECT_EQ(summary["by_asset_type"]["gold_physical"]["count"], 2);
  // Bar and ornament share one bucket: 82500 + 40500.
  EXPECT_NEAR(summary["by_asset_type"]["gold_physical"]["market_value_thb"].get<double>(), 123000.0, VALUATION_EPSILON);
  // The property was created without a symbol, so the app gave it one; rent and occupancy also
  // show defaults. For cash the rent fields don't apply, and the view has null there instead of 0.
  EXPECT_EQ(view_of(payload, ids["property"])["symbol"], "RE-1");
  EXPECT_EQ(view_of(payload, ids["property"])["rent_monthly_net"], 0.0);
  EXPECT_EQ(view_of(payload, ids["property"])["occupancy_status"], "rented");
  EXPECT_TRUE(view_of(payload, ids["cash"])["rent_monthly_net"].is_null());
}

TEST_F(MixedPortfolio, ViewsComeInBinaryOrderOfTypeThenSymbolWithEveryKeyInPlace) {
  // The order is by bytes, not by creation: the fund was created first, yet cash comes first here.
  Json holdings = get_json("/api/portfolio/holdings")["holdings"];
  std::vector<std::string> types;
  for (const auto& view : holdings) types.push_back(view["asset_type"].get<std::string>() + "/" + view["symbol"].get<std::string>());
  EXPECT_EQ(types, (std::vector<std::string>{"cash/KBANK", "crypto/BTC-USD", "gold_physical/BAR", "gold_physical/ORN",
                                             "mutual_fund/KF-A", "real_estate/RE-1", "sg_equity/D05.SI",
                                             "thai_bond/LB29DA", "thai_equity/PTT.BK", "us_equity/AAPL"}));
  // The key order is part of the contract. The expected list isn't alphabetical, so the comparison
  // relies on Json keeping the keys in the order they arrived.
  std::vector<std::string> keys;
  for (const auto& [key, value] : holdings[0].items()) keys.push_back(key);
  const std::vector<std::string> expected = {
      "id", "asset_type", "symbol", "display_name", "quantity", "native_ccy", "avg_cost_native",
      "current_price_native", "market_value_native", "market_value_thb", "cost_total_native", "cost_total_thb",
      "unrealized_pl_native", "unrealized_pl_thb", "unrealized_pl_pct", "price_source", "price_stale", "notes",
      "proj_id", "fund_class_name", "coupon_rate", "face_value", "maturity_date", "coupon_frequency",
      "first_coupon_date", "bond_type", "withholding_tax_pct", "issue_date", "issuer", "credit_rating",
      "interest_rate_pct", "gold_kind", "rent_monthly_gross", "rent_monthly_net", "is_occupied", "occupancy_status",
      "current_price_native_override", "lease_start_date", "lease_end_date", "rent_period", "custom_fields",
      "custom_reminders", "is_shared", "share_fields", "share_url", "cumulative_distributions_native",
      "cumulative_distributions_thb", "total_return_thb", "total_return_pct", "change_pct_1d", "error"};
  EXPECT_EQ(keys, expected);
  // Fields that belong to another asset type are still present, so a view's size doesn't depend on
  // its type. A new view field has to be added to the expected list too.
  for (const auto& view : holdings) {
    EXPECT_EQ(view.size(), expected.size());
    EXPECT_EQ(view["is_shared"], false);
    EXPECT_EQ(view["cumulative_distributions_native"], 0.0);
  }
}

TEST_F(MixedPortfolio, RatesAreAskedOncePerCurrencyInARecompute) {
  // Forgets the calls made so far, so the counts below belong to the next recompute alone.
  market.upstream().clear_requests();
  summary(true);
  EXPECT_EQ(market.upstream().count(MarketFake::chart_path("USDTHB=X")), 1);  // two USD holdings, one call
  // EUR has no live rate: one try in the warm-up, none per holding (no EUR holdings).
  EXPECT_EQ(market.upstream().count(MarketFake::chart_path("EURTHB=X")), 1);
  market.upstream().clear_requests();
  // A fresh read skips the payload cache but not the quote cache, so a good rate a moment old is
  // used again without a call.
  summary(true);
  EXPECT_EQ(market.upstream().count(MarketFake::chart_path("USDTHB=X")), 0);  // the quote cache holds it
  // Sixteen minutes is beyond the life of a cached quote, so the next recompute has to ask again.
  test->clock().advance(std::chrono::minutes(16));
  summary(true);
  EXPECT_EQ(market.upstream().count(MarketFake::chart_path("USDTHB=X")), 1);
}

// No quote or gold price is set on the fake, so each price here has to come from the holding's own
// data.
TEST_F(PortfolioTest, BondsPropertiesAndCashArePricedWithoutTheNetwork) {
  // An override of 0 counts as no manual price: the bond falls back to its average cost of 100 and
  // says so in price_source. The next bond has a real override, 10 * 101.5 = 1015.
  std::int64_t at_cost = create({{"asset_type", "thai_bond"}, {"symbol", "B1"}, {"display_name", "Bond"}, {"quantity", 10},
                                 {"avg_cost_native", 100}, {"current_price_native_override", 0}});
  std::int64_t manual = create({{"asset_type", "thai_bond"}, {"symbol", "B2"}, {"display_name", "Bond"}, {"quantity", 10},
                                {"avg_cost_native", 100}, {"current_price_native_override", 101.5}});
  // With no override, a property is also valued at cost, but its source stays "manual", unlike the
  // bond's "manual_cost_basis".
  std::int64_t property = create({{"asset_type", "real_estate"}, {"display_name", "House"}, {"quantity", 1},
                                  {"avg_cost_native", 2000000}, {"is_occupied", false}});
  // Quantity and cost are left out and count as 0. The percentages below are then null, since
  // there is no cost to divide by, while the amounts are a plain 0.
  std::int64_t empty = create({{"asset_type", "cash"}, {"symbol", "EMPTY"}, {"display_name", "Empty"}});
  Json payload = summary();
  EXPECT_EQ(view_of(payload, at_cost)["price_source"], "manual_cost_basis");
  EXPECT_EQ(view_of(payload, at_cost)["current_price_native"], 100.0);
  EXPECT_EQ(view_of(payload, manual)["price_source"], "manual");
  EXPECT_EQ(view_of(payload, manual)["market_value_thb"], 1015.0);
  EXPECT_EQ(view_of(payload, property)["price_source"], "manual");
  EXPECT_EQ(view_of(payload, property)["market_value_thb"], 2000000.0);
  EXPECT_EQ(view_of(payload, property)["occupancy_status"], "vacant");
  Json zero = view_of(payload, empty);
  EXPECT_EQ(zero["cost_total_thb"], 0.0);
  EXPECT_TRUE(zero["unrealized_pl_pct"].is_null());
  EXPECT_TRUE(zero["total_return_pct"].is_null());
  EXPECT_EQ(zero["market_value_thb"], 0.0);
}

TEST_F(PortfolioTest, WithYahooDownForeignHoldingsUseTheFallbackRatesAndFxRatesStayEmpty) {
  // Each listed currency is made to fail explicitly, so none can get a live rate during the
  // warm-up.
  for (const char* currency : {"USD", "EUR", "GBP", "JPY", "CNY", "HKD", "SGD", "AUD"}) {
    market.quote_status(std::string(currency) + "THB=X", 500);
  }
  std::int64_t dollars = create({{"asset_type", "cash"}, {"symbol", "USD-CASH"}, {"display_name", "Dollars"},
                                 {"native_ccy", "USD"}, {"quantity", 1000}, {"avg_cost_native", 1}});
  std::int64_t yen = create({{"asset_type", "cash"}, {"symbol", "JPY-CASH"}, {"display_name", "Yen"},
                             {"native_ccy", "JPY"}, {"quantity", 10000}, {"avg_cost_native", 1}});
  Json payload = summary();
  // Shows the fallback rates at work: 1000 dollars at 33 and 10000 yen at 0.23. The yen check has
  // a tolerance because 0.23 has no exact binary form.
  EXPECT_EQ(view_of(payload, dollars)["market_value_thb"], 33000.0);
  EXPECT_NEAR(view_of(payload, yen)["market_value_thb"].get<double>(), 2300.0, VALUATION_EPSILON);
  // Fallback rates value the holdings but are not reported as rates, so the object is empty.
  EXPECT_EQ(payload["summary"]["fx_rates"], Json::object());
  EXPECT_EQ(fallback_rate_to_thb("CHF"), 1.0);  // outside the table
}

TEST_F(PortfolioTest, AFailingRateIsAskedOncePerRecomputeWhateverTheNumberOfHoldings) {
  // With no earlier good rate to reuse, the three holdings are valued at the fallback of 33, 990
  // baht together.
  market.quote_status("USDTHB=X", 500);
  for (const char* symbol : {"USD-1", "USD-2", "USD-3"}) {
    create({{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol}, {"native_ccy", "USD"},
            {"quantity", 10}, {"avg_cost_native", 1}});
  }
  // Cleared after the holdings are created, so a call made on their behalf can't blur the count.
  market.upstream().clear_requests();
  Json payload = summary(true);
  EXPECT_EQ(payload["summary"]["total_market_value_thb"], 3 * 10 * 33.0);
  EXPECT_EQ(market.upstream().count(MarketFake::chart_path("USDTHB=X")), 1);  // the warm-up's try, no second one
}

TEST_F(PortfolioTest, AFailedRateIsAskedAgainOnlyAfterSixtySecondsOrByAFreshRecompute) {
  // The first read must succeed, since it leaves 36 behind as the last good rate. The later steps
  // expect 10 * 36 = 360; the fallback rate of 33 would give 330 and show that the good one was
  // lost.
  market.quote("USDTHB=X", 36.0);
  std::int64_t dollars = create({{"asset_type", "cash"}, {"symbol", "USD-CASH"}, {"display_name", "Dollars"},
                                 {"native_ccy", "USD"}, {"quantity", 10}, {"avg_cost_native", 1}});
  EXPECT_EQ(view_of(summary(), dollars)["market_value_thb"], 360.0);
  const std::string path = MarketFake::chart_path("USDTHB=X");
  market.quote_status("USDTHB=X", 500);
  test->clock().advance(std::chrono::minutes(20));  // past the quote cache
  // One read: how far the clock moves before it, whether it asks for a fresh recompute, and how
  // many upstream calls it may add.
  struct Step {
    std::chrono::seconds wait;
    bool fresh;
    int calls_added;
  };
  // Waits add up from step to step. The failure at 0 s starts the pause, the reads at 30 s and 50
  // s fall inside it, and the fresh read, still at 50 s, breaks through. That try fails as well,
  // and the last read comes 61 s after it, when the pause is over.
  const Step steps[] = {{std::chrono::seconds(0), false, 1},   // fails: the last good rate serves
                        {std::chrono::seconds(30), false, 0},  // paused
                        {std::chrono::seconds(20), false, 0},
                        {std::chrono::seconds(0), true, 1},    // asked for: tried again
                        {std::chrono::seconds(61), false, 1}};
  for (const auto& step : steps) {
    test->clock().advance(step.wait);
    // Counts are compared as differences, because the requests are not cleared between steps.
    int before = market.upstream().count(path);
    // Without this the cached payload could answer, and a step expecting no call would pass
    // without testing the pause.
    cache().invalidate_holdings_cache();
    Json payload = summary(step.fresh);
    EXPECT_EQ(market.upstream().count(path) - before, step.calls_added) << step.wait.count() << " s";
    EXPECT_EQ(view_of(payload, dollars)["market_value_thb"], 360.0);
    EXPECT_EQ(payload["summary"]["fx_rates"]["USD"], 36.0);
  }
}

TEST_F(PortfolioTest, ACurrencyOutsideTheTablesConvertsAtOneWithoutALiveRateAndAtItsLiveRateWithOne) {
  {
    // The block ends the session before the app is asked to read the same database.
    Session session = app().db().session();  // the request schema admits only the listed currencies
    session.exec(
        "INSERT INTO holdings (asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy, accrued_interest, "
        "created_at, updated_at) VALUES ('cash', 'FRANCS', 'Francs', 100, 1, 'CHF', 0, '2026-05-01 00:00:00', "
        "'2026-05-01 00:00:00')");
  }
  // The row was written straight to the database, past the API, so the cached payload has to be
  // dropped by hand.
  cache().invalidate_holdings_cache();
  market.quote_status("CHFTHB=X", 500);
  // The row above is the first holding in a new database, hence id 1.
  Json view = view_of(summary(), 1);
  EXPECT_EQ(view["market_value_thb"], 100.0);
  EXPECT_EQ(view["cost_total_thb"], 100.0);
  market.quote("CHFTHB=X", 40.0);
  // Must be a fresh read: a plain one could return the payload just cached, and the rate that
  // failed a moment ago is still in its pause. The 100 francs then go from 100 to 100 * 40 = 4000
  // baht.
  Json live = summary(true);
  EXPECT_EQ(view_of(live, 1)["market_value_thb"], 4000.0);
  EXPECT_EQ(live["summary"]["fx_rates"]["CHF"], 40.0);
}

TEST_F(PortfolioTest, FundWithoutAClassNavFallsBackToTheFundLevelNav) {
  // The class name here differs from the holding's "A-Accum", and no NAV is set for that class, so
  // the price of 11 can come only from the fund-level answer.
  add_fund_master("F1");
  add_fund_master("F2", "main");
  market.nav("F1", "", 11.0);  // only the fund-level answer has a NAV
  // A NAV that is there but must not be used: if a second look-up were made for "main", the price
  // would be 99 instead of null.
  market.nav("F2", "", 99.0);
  std::int64_t accum = create({{"asset_type", "mutual_fund"}, {"symbol", "F1-ACC"}, {"display_name", "F1"},
                               {"proj_id", "F1"}, {"fund_class_name", "A-Accum"}, {"quantity", 10}});
  std::int64_t main_class = create({{"asset_type", "mutual_fund"}, {"symbol", "F2"}, {"display_name", "F2"},
                                    {"proj_id", "F2"}, {"fund_class_name", "main"}, {"quantity", 10}});
  Json payload = summary();
  EXPECT_EQ(view_of(payload, accum)["current_price_native"], 11.0);
  EXPECT_EQ(view_of(payload, main_class)["current_price_native"], nullptr);  // "main": no second look-up
  EXPECT_EQ(view_of(payload, main_class)["error"], "no NAV in window");
}

TEST_F(PortfolioTest, PriceErrorsShowPerHoldingAndKeepMarketValueEmpty) {
  add_fund_master("BAD");
  // Three sources fail in different ways, so each holding has to carry its own error while the
  // request as a whole still answers 200.
  market.nav_status("BAD", "A", 500);
  market.quote_status("NOPE", 404);
  market.gold_status(500);
  std::int64_t fund = create({{"asset_type", "mutual_fund"}, {"symbol", "BAD"}, {"display_name", "Bad fund"},
                              {"proj_id", "BAD"}, {"fund_class_name", "A"}, {"quantity", 10}, {"avg_cost_native", 5}});
  std::int64_t stock = create({{"asset_type", "us_equity"}, {"symbol", "NOPE"}, {"display_name", "Nope"},
                               {"native_ccy", "USD"}, {"quantity", 1}, {"avg_cost_native", 10}});
  std::int64_t gold = create({{"asset_type", "gold_physical"}, {"symbol", "G"}, {"display_name", "Gold"}, {"quantity", 1}});
  Json payload = summary();
  EXPECT_EQ(view_of(payload, fund)["error"], "SEC HTTP 500");
  EXPECT_EQ(view_of(payload, fund)["market_value_thb"], nullptr);
  // Cost needs no price, so it is still filled in when the market value is null: 10 * 5 = 50.
  EXPECT_EQ(view_of(payload, fund)["cost_total_thb"], 50.0);
  EXPECT_EQ(view_of(payload, stock)["price_source"], "yahoo_finance");
  // The expected text is taken from the provider, so this checks that the view passes it on
  // unchanged and doesn't tie the test to its wording. The ASSERT guards the dereference below.
  auto quote_error = app().service<QuoteProvider>().last_price_error("NOPE");
  ASSERT_TRUE(quote_error);
  EXPECT_EQ(view_of(payload, stock)["error"], *quote_error);
  EXPECT_TRUE(view_of(payload, gold)["error"].is_string());
  EXPECT_EQ(view_of(payload, gold)["price_source"], "thai_gold_assoc");
  // Holdings without a price add nothing to the total value, but their cost still counts: 50 for
  // the fund and USD 10 at the fallback rate of 33, together 380. The gold has no cost.
  EXPECT_EQ(payload["summary"]["total_market_value_thb"], 0.0);
  EXPECT_EQ(payload["summary"]["total_cost_thb"], 50.0 + 10 * 33.0);
}

TEST_F(PortfolioTest, ChangeOverOneDayUsesOnlyTheLatestSnapshotBeforeToday) {
  market.quote("UP.BK", 11.0);
  market.quote("ZERO.BK", 11.0);
  std::int64_t up = create({{"asset_type", "thai_equity"}, {"symbol", "UP.BK"}, {"display_name", "Up"}, {"quantity", 1}});
  std::int64_t zero = create({{"asset_type", "thai_equity"}, {"symbol", "ZERO.BK"}, {"display_name", "Z"}, {"quantity", 1}});
  {
    // Snapshots are inserted directly, because the test needs rows for past days while the app's
    // clock stands at one date.
    Session session = app().db().session();
    auto insert = session.prepare(
        "INSERT INTO holding_snapshot (snapshot_date, holding_id, asset_type, symbol, quantity, price_native, native_ccy, "
        "fx_to_thb, mv_native, mv_thb, cost_total_native, cost_total_thb, avg_cost_native, price_source, created_at) "
        "VALUES (?, ?, 'thai_equity', 'X', 1, ?, 'THB', 1, ?, ?, 0, 0, 0, 'yahoo_finance', '2026-05-20 00:00:00')");
    // Reuses one prepared statement, which has to be reset before it is bound again. Quantity and
    // rate are both 1, so the same number serves as price, native value and baht value.
    auto add = [&](const char* day, std::int64_t id, std::optional<double> price) {
      insert.reset();
      insert.bind(1, day).bind(2, id).bind(3, price).bind(4, price).bind(5, price);
      insert.run();
    };
    add("2026-05-19", up, 8.0);
    add("2026-05-20", up, 10.0);
    add("2026-05-21", up, 50.0);  // today: not "before today"
    add("2026-05-19", zero, 10.0);
    add("2026-05-20", zero, 0.0);  // latest before today has no price: no fallback to the 19th
  }
  Json payload = summary();
  // The quote of 11 against 10 on the 20th is +10 %. Taking the 19th's price of 8 would give 37.5
  // %, and today's 50 would give a loss.
  EXPECT_NEAR(view_of(payload, up)["change_pct_1d"].get<double>(), 10.0, VALUATION_EPSILON);
  // A stored price of 0 can't be a base for a percentage, so the result is null.
  EXPECT_TRUE(view_of(payload, zero)["change_pct_1d"].is_null());
  // Daily change of the bucket: the two latest snapshot dates (21st vs 20th).
  const Json& bucket = payload["summary"]["by_asset_type"]["thai_equity"];
  // The bucket compares snapshots with each other, not with the live quote: 50 on the 21st less 10
  // + 0 on the 20th is 40, or 400 % of 10.
  EXPECT_EQ(bucket["daily_pl_thb"], 40.0);
  EXPECT_EQ(bucket["prev_date"], "2026-05-20");
  EXPECT_EQ(bucket["prev_mv_thb"], 10.0);
  EXPECT_EQ(bucket["daily_pl_pct"], 400.0);
}

TEST_F(PortfolioTest, DistributionsAddToTheTotalReturnAndAGoneTypeKeepsItsDailyChange) {
  std::int64_t bond = create({{"asset_type", "thai_bond"}, {"symbol", "B"}, {"display_name", "Bond"}, {"quantity", 10},
                              {"avg_cost_native", 100}, {"current_price_native_override", 110}});
  {
    // Two settled dividends for the bond, then two snapshots. The gold row belongs to holding 99,
    // which doesn't exist now, and stands for a type no longer held.
    Session session = app().db().session();
    session.exec(
        "INSERT INTO transactions (holding_id, type, state, order_date, amount_native, fees_native, created_at, updated_at) "
        "VALUES (" + std::to_string(bond) + ", 'dividend', 'settled', '2026-03-01', 30, 0, '2026-03-01 00:00:00', "
        "'2026-03-01 00:00:00'), (" + std::to_string(bond) + ", 'dividend', 'settled', '2026-04-01', 20, 0, "
        "'2026-04-01 00:00:00', '2026-04-01 00:00:00');"
        "INSERT INTO holding_snapshot (snapshot_date, holding_id, asset_type, symbol, quantity, price_native, native_ccy, "
        "fx_to_thb, mv_native, mv_thb, cost_total_native, cost_total_thb, avg_cost_native, price_source, created_at) VALUES "
        "('2026-05-19', 99, 'gold_physical', 'G', 1, 40000, 'THB', 1, 40000, 40000, 0, 0, 0, 'x', '2026-05-19 00:00:00'),"
        "('2026-05-20', " + std::to_string(bond) + ", 'thai_bond', 'B', 10, 110, 'THB', 1, 1100, 1100, 0, 0, 0, 'x', "
        "'2026-05-20 00:00:00')");
  }
  // These rows also went in past the API, so a cached payload would not know about them.
  cache().invalidate_holdings_cache();
  Json payload = summary();
  Json view = view_of(payload, bond);
  // Dividends of 30 and 20 make 50. The bond gained 10 * (110 - 100) = 100, so the total return is
  // 150, which is 15 % of the cost of 1000.
  EXPECT_EQ(view["cumulative_distributions_native"], 50.0);
  EXPECT_EQ(view["cumulative_distributions_thb"], 50.0);
  EXPECT_EQ(view["total_return_thb"], 150.0);
  EXPECT_EQ(view["total_return_pct"], 15.0);
  // The two dates are chosen across the whole portfolio, here the 19th and 20th. Gold has a row
  // only on the 19th, so it drops from 40000 to nothing, and its bucket appears although it counts
  // no holdings. The bond has a row only on the 20th, so its whole 1100 is a gain with no base for
  // a percentage.
  const Json& gone = payload["summary"]["by_asset_type"]["gold_physical"];
  EXPECT_EQ(gone["count"], 0);
  EXPECT_EQ(gone["market_value_thb"], 0.0);
  EXPECT_EQ(gone["daily_pl_thb"], -40000.0);
  EXPECT_EQ(gone["daily_pl_pct"], -100.0);
  EXPECT_EQ(payload["summary"]["by_asset_type"]["thai_bond"]["daily_pl_thb"], 1100.0);
  EXPECT_TRUE(payload["summary"]["by_asset_type"]["thai_bond"]["daily_pl_pct"].is_null());  // nothing the day before
}

// ---- the payload cache ----

TEST_F(PortfolioTest, ErrorPayloadIsKeptSixtySecondsAndNeverMirrored) {
  market.quote_status("FAIL", 500);
  create({{"asset_type", "us_equity"}, {"symbol", "FAIL"}, {"display_name", "Fails"}, {"native_ccy", "USD"}, {"quantity", 1}});
  EXPECT_TRUE(view_of(summary(), 1)["error"].is_string());
  // A payload with a price error must not reach the mirror, or a restart would bring the error
  // back.
  EXPECT_FALSE(fs::exists(cache().mirror_path()));
  int calls = market.quote_requests("FAIL");
  // One second short of the limit; the next advance of 2 s makes the payload 61 s old.
  test->clock().advance(std::chrono::seconds(59));
  summary();
  // Waits for a refresh that should not exist: if one had been started by mistake, its request
  // would be counted below instead of arriving too late.
  cache().wait_for_refresh();
  EXPECT_EQ(market.quote_requests("FAIL"), calls);  // still fresh
  test->clock().advance(std::chrono::seconds(2));
  // This read still gets the old payload and starts the refresh, whose one request is checked
  // after the wait.
  EXPECT_TRUE(view_of(summary(), 1)["error"].is_string());  // served at once while it refreshes
  cache().wait_for_refresh();
  EXPECT_EQ(market.quote_requests("FAIL"), calls + 1);
  EXPECT_FALSE(fs::exists(cache().mirror_path()));

  market.quote("FAIL", 5.0);
  // The quote works again, but the second error payload has to age past its 60 s before a read
  // starts another refresh.
  test->clock().advance(std::chrono::seconds(61));
  // Starts the refresh and may still return the error; the read after the wait sees the new price.
  summary();
  cache().wait_for_refresh();
  EXPECT_EQ(view_of(summary(), 1)["current_price_native"], 5.0);
  // The first recompute without errors writes the mirror, with the payload beside its time stamp.
  // ASSERT, because the next line dereferences what it reads.
  ASSERT_TRUE(fs::exists(cache().mirror_path()));
  Json mirror = *parse_json(*read_file(cache().mirror_path()));
  EXPECT_EQ(view_of(mirror["payload"], 1)["current_price_native"], 5.0);
  EXPECT_TRUE(mirror["ts"].is_number());
}

TEST_F(PortfolioTest, AnErrorRecomputeLeavesTheLastCompletePayloadInTheMirror) {
  add_fund_master("F1");
  market.nav("F1", "A", 12.5);
  std::int64_t fund = create({{"asset_type", "mutual_fund"}, {"symbol", "F1"}, {"display_name", "F1"}, {"proj_id", "F1"},
                              {"fund_class_name", "A"}, {"quantity", 10}, {"avg_cost_native", 10}});
  EXPECT_EQ(view_of(summary(), fund)["current_price_native"], 12.5);
  // The good payload has to be on disk first, or the later check that it survived would prove
  // nothing.
  ASSERT_TRUE(fs::exists(cache().mirror_path()));
  market.nav_status("F1", "A", 204);  // no NAV any more (and none at the fund level)
  test->clock().advance(std::chrono::hours(7));  // past the NAV cache and the payload's 600 s
  // The first read serves the old payload and starts the refresh; the one after the wait shows the
  // result with the error.
  summary();
  cache().wait_for_refresh();
  Json failed = summary();
  EXPECT_EQ(view_of(failed, fund)["error"], "no NAV in window");
  EXPECT_TRUE(view_of(failed, fund)["market_value_thb"].is_null());
  // Memory now holds the failed payload while the file keeps the price of 12.5. The two may
  // differ, and the mirror has the last complete one.
  Json mirror = *parse_json(*read_file(cache().mirror_path()));
  EXPECT_EQ(view_of(mirror["payload"], fund)["current_price_native"], 12.5);
  int recomputes = cache().recompute_count();
  // Shows that the failed payload got the short life of 60 s: at 61 s a complete one would still
  // be young, and no recompute would follow.
  test->clock().advance(std::chrono::seconds(61));
  summary();
  cache().wait_for_refresh();
  EXPECT_EQ(cache().recompute_count(), recomputes + 1);
}

TEST_F(PortfolioTest, FreshRecomputesEvenWhenTheCachedPayloadIsYoung) {
  create({{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "Cash"}, {"quantity", 1}});
  summary();
  // Taken after the first read, so that read's own recompute isn't counted.
  int before = cache().recompute_count();
  test->clock().advance(std::chrono::seconds(5));
  summary();
  EXPECT_EQ(cache().recompute_count(), before);
  summary(true);
  EXPECT_EQ(cache().recompute_count(), before + 1);
}

TEST_F(PortfolioTest, ConcurrentColdReadersShareOneRecompute) {
  market.quote("SLOW", 10.0);
  create({{"asset_type", "us_equity"}, {"symbol", "SLOW"}, {"display_name", "Slow"}, {"native_ccy", "USD"}, {"quantity", 1}});
  // Lets a refresh that may be running finish, so the count taken next can't move by itself.
  cache().wait_for_refresh();
  int before = cache().recompute_count();
  // Keeps the first recompute busy long enough for the other readers to arrive while it runs.
  // Without the delay they could find a finished payload and the sharing would go untested.
  market.upstream().set_latency(std::chrono::milliseconds(100));
  std::vector<std::thread> readers;
  // Atomic because ten threads add to it; it is read after the joins.
  std::atomic<int> answered{0};
  for (int i = 0; i < 10; ++i) {
    readers.emplace_back([&] {
      auto reply = test->get("/api/portfolio/summary");
      if (reply && reply->status == 200) answered++;
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(answered.load(), 10);
  // Ten answers but one recompute: readers that find no payload wait for the one in progress.
  EXPECT_EQ(cache().recompute_count(), before + 1);
}

TEST_F(PortfolioTest, AFutureTimeStampCountsAsExpired) {
  create({{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "Cash"}, {"quantity", 1}});
  summary();
  int before = cache().recompute_count();
  // The payload's age is now minus one hour. A simple test for "younger than the limit" would
  // accept it and go on serving it until the clock caught up.
  test->clock().set(test->clock().now() - std::chrono::hours(1));  // the clock went back: the payload is "from the future"
  summary();
  cache().wait_for_refresh();
  EXPECT_EQ(cache().recompute_count(), before + 1);
}

TEST(PortfolioRestart, TheMirrorIsServedAtOnceAfterARestartWhileOneRefreshRuns) {
  // Declared here, along with the folder, because two apps in turn use the same fake and the same
  // files; the fixture owns only one app.
  MarketFake market;
  market.quote("USDTHB=X", 36.0);
  market.quote("AAPL", 200.0);
  TempDir folder;
  std::string first_bytes;
  {
    // The block destroys the first app before the second opens the same folder, as in a real
    // restart.
    TestApp first(market_options(market, folder.path()));
    first.post("/api/portfolio/holdings", {{"asset_type", "us_equity"}, {"symbol", "AAPL"}, {"display_name", "Apple"},
                                           {"native_ccy", "USD"}, {"quantity", 3}});
    // This read computes the payload and leaves the mirror on disk; its exact bytes are kept for
    // the comparison below.
    first_bytes = first.get("/api/portfolio/summary")->body;
    ASSERT_TRUE(fs::exists(first.data_dir() / "snapshot_cache.json"));
  }
  // The price changes while no app is running, so 200 and 250 tell the mirror's payload from the
  // refreshed one.
  market.quote("AAPL", 250.0);
  market.upstream().set_latency(std::chrono::milliseconds(300));  // the refresh takes a while
  // A day later the mirrored payload is long stale, so the first read has to start a refresh.
  Instant tomorrow = TestAppOptions{}.now + std::chrono::hours(24);
  TestApp second(market_options(market, folder.path(), tomorrow));
  auto& cache = second.app().service<PortfolioCache>();
  // Measured with the real clock, since the upstream delay is real time and the app's test clock
  // doesn't move with it.
  auto started = std::chrono::steady_clock::now();
  auto reply = second.get("/api/portfolio/summary");
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, first_bytes);
  EXPECT_LT(waited, std::chrono::milliseconds(1000));  // the refresh itself takes over 2 s
  // Holds only while the slowed upstream keeps the refresh busy; with a shorter latency it could
  // be over by now.
  EXPECT_TRUE(cache.refresh_running());
  EXPECT_EQ(second.get("/api/portfolio/summary")->body, first_bytes);  // no second thread, same payload
  cache.wait_for_refresh();
  // The second app counts from zero, so both reads together caused one refresh.
  EXPECT_EQ(cache.recompute_count(), 1);
  Json refreshed = body_of(second.get("/api/portfolio/summary"));
  EXPECT_EQ(refreshed["holdings"][0]["current_price_native"], 250.0);
}

TEST_F(PortfolioTest, AnUnreadableMirrorCountsAsAbsent) {
  create({{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "Cash"}, {"quantity", 7}});
  // Dropped before the broken file is written, so no payload in memory can answer in its place.
  cache().invalidate_holdings_cache();
  write_file_atomic(cache().mirror_path(), "{not json");
  // The read still works, computing from the database: 7 units of cash at 1.
  EXPECT_EQ(summary()["summary"]["total_market_value_thb"], 7.0);
}

TEST_F(PortfolioTest, AWriteDuringABackgroundRefreshIsNeverHiddenByIt) {
  market.quote("USDTHB=X", 36.0);
  market.quote("SLOW", 10.0);
  create({{"asset_type", "us_equity"}, {"symbol", "SLOW"}, {"display_name", "Slow"}, {"native_ccy", "USD"}, {"quantity", 1}});
  std::int64_t cash = create({{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "Cash"}, {"quantity", 100},
                              {"avg_cost_native", 1}});
  summary();
  cache().wait_for_refresh();
  // Set after the first payload is ready, so only the refresh below is slow.
  market.upstream().set_latency(std::chrono::milliseconds(150));
  test->clock().advance(std::chrono::minutes(20));  // stale, and the quote cache has expired
  summary();                                        // starts the slow background refresh
  // The test depends on the purchase landing while the refresh runs, so it stops here if the
  // refresh is already over.
  ASSERT_TRUE(cache().refresh_running());
  // 50 units at 1 raise the cash from 100 to 150. The running refresh may have read the holdings
  // before this.
  post_json("/api/portfolio/holdings/" + std::to_string(cash) + "/buy",
            {{"order_date", "2026-05-21"}, {"units", 50}, {"nav_used", 1}});
  // The purchase removes the mirror too, or a restart could bring back the quantity from before
  // it.
  EXPECT_FALSE(fs::exists(cache().mirror_path()));
  EXPECT_EQ(view_of(summary(), cash)["quantity"], 150.0);
  cache().wait_for_refresh();
  // Asked again once the older refresh has ended: its result, which may still say 100, must not
  // replace the newer payload.
  EXPECT_EQ(view_of(summary(), cash)["quantity"], 150.0);
  // Index 0 is the cash holding, because "cash" sorts before "us_equity".
  EXPECT_EQ(get_json("/api/portfolio/holdings")["holdings"][0]["quantity"], 150.0);
  // The file has to follow the same rule as memory, so a late refresh may not write the old
  // quantity there either.
  Json mirror = *parse_json(*read_file(cache().mirror_path()));
  EXPECT_EQ(view_of(mirror["payload"], cash)["quantity"], 150.0);
}

TEST_F(PortfolioTest, EveryWriteIsSeenByTheNextRead) {
  std::int64_t cash = create({{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "Cash"}, {"quantity", 0}});
  // No wait and no clock change between the write and the reads: each purchase of 10 at a price of
  // 1 adds 10 units, so round 3 must show 30 in both the summary and the holdings list.
  for (int i = 1; i <= 5; ++i) {
    post_json("/api/portfolio/holdings/" + std::to_string(cash) + "/buy",
              {{"order_date", "2026-05-21"}, {"amount_native", 10}, {"nav_used", 1}});
    EXPECT_EQ(summary()["summary"]["total_market_value_thb"], 10.0 * i);
    EXPECT_EQ(get_json("/api/portfolio/holdings")["holdings"][0]["quantity"], 10.0 * i);
  }
  // Edits and deletions have to drop the cached payload just as purchases do.
  test->patch("/api/portfolio/holdings/" + std::to_string(cash), {{"display_name", "Renamed"}});
  EXPECT_EQ(view_of(summary(), cash)["display_name"], "Renamed");
  test->del("/api/portfolio/holdings/" + std::to_string(cash));
  // With the last holding gone the list is an empty array, not null.
  EXPECT_EQ(summary()["holdings"], Json::array());
}

}  // namespace
}  // namespace nuvra::testing
