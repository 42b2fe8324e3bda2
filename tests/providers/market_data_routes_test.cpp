/*
 * Checks the market-data endpoints from the HTTP request down to the upstream call, with Yahoo and
 * the gold feed replaced by fake servers. The fixture registers the Yahoo replies and passes both
 * server addresses to the app through its environment. Tests then compare the JSON shape of each
 * answer, the defaults and limits of the parameters, and what was forwarded upstream.
 */
#include <gtest/gtest.h>

#include "providers/provider_test_harness.h"

namespace nuvra::testing {
namespace {

class MarketDataRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // One equity and one cryptocurrency in the same reply: each search route must keep its own
    // kind, so both tests below expect a single result.
    yahoo_.json("/v1/finance/search",
                Json{{"quotes", Json::array({Json{{"symbol", "AAPL"}, {"quoteType", "EQUITY"}, {"shortname", "Apple"}},
                                             Json{{"symbol", "BTC-USD"}, {"quoteType", "CRYPTOCURRENCY"}}})}});
    // A price of 5000 against a previous close of 4000 gives the 25.0 per cent change expected
    // from the indices route.
    yahoo_.json("/v8/finance/chart/^GSPC", chart_reply(5000.0, {5000.0}, CivilDate{date::year{2026} / 5 / 20}, 4000.0));
    TestAppOptions options;
    options.environment = {{"YAHOO_FINANCE_URL", yahoo_.url()}, {"THAI_GOLD_FEED_URL", gold_.url()}};
    test_ = std::make_unique<TestApp>(options);
  }
  // Uses EXPECT and an early return because gtest's ASSERT macros need a void function. A missing
  // reply yields a null Json, so the caller's own checks fail after it.
  Json get_json(const std::string& path, int expected_status = 200) {
    auto reply = test_->get(path);
    EXPECT_TRUE(reply) << path;
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, expected_status) << path << " " << reply->body;
    return body_of(reply);
  }
  // The fake servers are declared before the app, so they are destroyed after it and remain up
  // while it shuts down.
  FakeUpstream yahoo_;
  FakeUpstream gold_;
  std::unique_ptr<TestApp> test_;
};

TEST_F(MarketDataRoutes, SearchesIndicesAndGoldAnswerWithTheirShapes) {
  Json stocks = get_json("/api/portfolio/stock-search?q=apple&limit=5");
  ASSERT_EQ(stocks["results"].size(), 1u);
  EXPECT_EQ(stocks["results"][0]["symbol"], "AAPL");
  EXPECT_EQ(yahoo_.requests().back().params.find("quotesCount")->second, "5");

  // No limit is given, so the 12 sent upstream is the route's default.
  Json coins = get_json("/api/portfolio/crypto-search?q=btc");
  ASSERT_EQ(coins["results"].size(), 1u);
  EXPECT_EQ(coins["results"][0]["market"], "คริปโต");
  EXPECT_EQ(yahoo_.requests().back().params.find("quotesCount")->second, "12");

  Json indices = get_json("/api/portfolio/indices");
  EXPECT_EQ(indices, (Json{{"items", Json::array({Json{{"symbol", "^GSPC"}, {"name", "S&P 500"}, {"price", 5000.0},
                                                       {"change_pct", 25.0}}})}}));

  // There is no update_time here, so "updated" takes the date.
  gold_.json("/thai-gold-api/latest",
             Json{{"response", {{"date", "21 พ.ค."}, {"price", {{"gold", {{"buy", "40,000"}, {"sell", "41,000"}}},
                                                              {"gold_bar", {{"buy", "40,500"}, {"sell", "40,600"}}}}}}}});
  EXPECT_EQ(get_json("/api/portfolio/gold-prices"),
            (Json{{"bar_buy", 40500.0}, {"bar_sell", 40600.0}, {"ornament_buy", 40000.0}, {"ornament_sell", 41000.0},
                  {"updated", "21 พ.ค."}}));

  Json history = get_json("/api/portfolio/gold-history?days=7");
  EXPECT_EQ(history["days"], 7);
  EXPECT_EQ(history["series"], Json::array()) << "no history served by the fake: an empty series";
  EXPECT_EQ(get_json("/api/portfolio/gold-history")["days"], 90);
}

// The values sit just outside the accepted ranges: limits 0 and 26, and days 6 and 366, beside
// missing, empty and non-numeric input.
TEST_F(MarketDataRoutes, RefusesBadParameters) {
  for (const std::string path : {"/api/portfolio/stock-search", "/api/portfolio/stock-search?q=",
                                 "/api/portfolio/stock-search?q=a&limit=26", "/api/portfolio/crypto-search?q=a&limit=0",
                                 "/api/portfolio/crypto-search?q=a&limit=x", "/api/portfolio/gold-history?days=6",
                                 "/api/portfolio/gold-history?days=366", "/api/portfolio/gold-history?days=ten"}) {
    get_json(path, 422);
  }
  // A query of 41 characters is refused and one of 40 passes, which makes the latter the single
  // search Yahoo sees.
  get_json(std::string("/api/portfolio/stock-search?q=").append(41, 'a'), 422);
  get_json(std::string("/api/portfolio/stock-search?q=").append(40, 'a'), 200);
  EXPECT_EQ(yahoo_.count("/v1/finance/search"), 1) << "refused requests reach no upstream";
}

}  // namespace
}  // namespace nuvra::testing
