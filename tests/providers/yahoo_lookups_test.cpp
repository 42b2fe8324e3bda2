/*
 * Runs the market lookups and the Yahoo client against scripted replies, checking both what they
 * return and what they asked for. Each test builds its own ProviderHarness, sets up replies by
 * path, fetches the service under test and then reads back the recorded requests. A reply must be
 * registered before the call that needs it. The harness also supplies a clock moved by hand, which
 * drives cache expiry, and an HTTP intercept that turns requests into timeouts.
 */
#include <gtest/gtest.h>

#include "core/logging.h"
#include "providers/provider_test_harness.h"
#include "providers/quote_provider.h"
#include "providers/yahoo_client.h"

namespace nuvra::testing {
namespace {

const char* const SEARCH_PATH = "/v1/finance/search";

// One reply serves both the stock and the crypto search, so the filtering shows. It mixes in a
// coin priced in euros, a lower-case quote type, an entry without a symbol and an index, and names
// sit under different keys or are absent.
Json search_reply() {
  return Json{{"quotes",
               Json::array({Json{{"symbol", "BTC-EUR"}, {"quoteType", "CRYPTOCURRENCY"}, {"shortname", "Bitcoin EUR"}},
                            Json{{"symbol", "BTC-USD"}, {"quoteType", "CRYPTOCURRENCY"}, {"shortname", "Bitcoin USD"},
                                 {"exchDisp", "CCC"}, {"typeDisp", "Cryptocurrency"}},
                            Json{{"symbol", "D05.SI"}, {"quoteType", "EQUITY"}, {"longname", "DBS Group"},
                                 {"exchange", "SES"}},
                            Json{{"symbol", "AAPL"}, {"quoteType", "equity"}, {"shortname", "Apple"}},
                            Json{{"symbol", "PTT.BK"}, {"quoteType", "EQUITY"}},
                            Json{{"symbol", "SPY"}, {"quoteType", "ETF"}, {"longname", "SPDR S&P 500"}},
                            Json{{"quoteType", "EQUITY"}, {"longname", "no symbol"}},
                            Json{{"symbol", "^GSPC"}, {"quoteType", "INDEX"}}})}};
}

TEST(MarketSearch, StockSearchKeepsEquitiesAndEtfsWithTheirMarket) {
  ProviderHarness bench;
  bench.yahoo.json(SEARCH_PATH, search_reply());
  Json results = bench.service<MarketLookups>().search("  d05 & co ", 12);
  // Four of the eight survive, in reply order: D05.SI, AAPL, PTT.BK and SPY. The two coins, the
  // index and the entry without a symbol drop out, while AAPL stays because the quote type is
  // compared without regard to case.
  ASSERT_EQ(results.size(), 4u) << results.dump();
  EXPECT_EQ(results[0], (Json{{"symbol", "D05.SI"}, {"name", "DBS Group"}, {"exchange", "SES"}, {"type", "EQUITY"},
                              {"market", "หุ้นสิงคโปร์"}}));
  EXPECT_EQ(results[1]["market"], "หุ้นสหรัฐฯ");
  EXPECT_EQ(results[1]["name"], "Apple");
  EXPECT_EQ(results[2]["market"], "หุ้นไทย");
  EXPECT_EQ(results[2]["name"], "PTT.BK") << "no name falls back to the symbol";
  EXPECT_EQ(results[3]["symbol"], "SPY");

  auto request = bench.yahoo.requests().back();
  // The query is trimmed at the ends only. Its ampersand has to be percent-encoded, or the text
  // after it would be parsed as a parameter of its own.
  EXPECT_EQ(request.params.find("q")->second, "d05 & co");
  EXPECT_EQ(request.params.find("quotesCount")->second, "12");
  EXPECT_EQ(request.params.find("newsCount")->second, "0");
  EXPECT_EQ(request.params.find("enableFuzzyQuery")->second, "true");
  EXPECT_EQ(request.params.count("co"), 0u);
}

TEST(MarketSearch, CryptoSearchKeepsOnlyUsdCoins) {
  ProviderHarness bench;
  bench.yahoo.json(SEARCH_PATH, search_reply());
  Json results = bench.service<MarketLookups>().search("btc", 5, true);
  ASSERT_EQ(results.size(), 1u);
  // exchDisp and typeDisp fill the exchange and type here; D05.SI in the stock search has neither
  // and takes exchange and quoteType instead.
  EXPECT_EQ(results[0], (Json{{"symbol", "BTC-USD"}, {"name", "Bitcoin USD"}, {"exchange", "CCC"},
                              {"type", "Cryptocurrency"}, {"market", "คริปโต"}}));
}

TEST(MarketSearch, BlankQueryOrFailureGivesEmptyList) {
  ProviderHarness bench;
  EXPECT_EQ(bench.service<MarketLookups>().search("   "), Json::array());
  EXPECT_EQ(bench.yahoo.total(), 0);
  bench.yahoo.status(SEARCH_PATH, 429);
  EXPECT_EQ(bench.service<MarketLookups>().search("aapl"), Json::array());
}

TEST(IndexStrip, BuildsCachesAndFallsBackToTheLastGoodList) {
  ProviderHarness bench;
  bench.yahoo.json("/v8/finance/chart/^GSPC", chart_reply(5000.0, {4950.0, 5000.0}, CivilDate{date::year{2026} / 5 / 19}, 4900.0));
  // This chart has no current price, so the last close stands in for it: (1414 - 1400) / 1400
  // gives 1.0 percent.
  bench.yahoo.json("/v8/finance/chart/^SET.BK", chart_reply(std::nullopt, {1400.0, 1414.0}));
  bench.yahoo.json("/v8/finance/chart/THB=X", chart_reply(std::nullopt, {36.5}));
  auto& lookups = bench.service<MarketLookups>();

  Json items = lookups.get_indices();
  // Lookups that fail are left out and the rest are still returned, in the strip's own order and
  // not the order of registration above.
  ASSERT_EQ(items.size(), 3u) << items.dump();
  EXPECT_EQ(items[0], (Json{{"symbol", "^SET.BK"}, {"name", "SET"}, {"price", 1414.0}, {"change_pct", 1.0}}));
  // (5000 - 4950) / 4950 is 1.0101 percent, rounded to 1.01. Measured from 4900 it would be 2.04.
  EXPECT_EQ(items[1], (Json{{"symbol", "^GSPC"}, {"name", "S&P 500"}, {"price", 5000.0}, {"change_pct", 1.01}}))
      << "against the previous session's close, not the close before the 5-day window";
  EXPECT_EQ(items[2], (Json{{"symbol", "THB=X"}, {"name", "USD/THB"}, {"price", 36.5}, {"change_pct", 0.0}}));
  int calls = bench.yahoo.total();
  EXPECT_EQ(calls, 13);

  // 599 seconds is still inside the cache time; the two more below make 601, which is past it.
  bench.clock->advance(std::chrono::seconds(599));
  EXPECT_EQ(lookups.get_indices(), items);
  EXPECT_EQ(bench.yahoo.total(), calls);

  bench.http->set_intercept([](const HttpRequest&) { return timed_out(); });
  bench.clock->advance(std::chrono::seconds(2));
  EXPECT_EQ(lookups.get_indices(), items) << "every lookup failed: the last good list";
  // sent() also holds the 13 requests of the first build, so the failed rebuild brings it to 26
  // and the next call, with the clock unmoved, to 39.
  EXPECT_EQ(static_cast<int>(bench.http->sent().size()), 2 * 13);
  lookups.get_indices();
  EXPECT_EQ(static_cast<int>(bench.http->sent().size()), 3 * 13) << "a failed build does not advance the cache time";
}

TEST(IndexStrip, AllFailingOnFirstCallGivesEmptyList) {
  ProviderHarness bench;
  bench.http->set_intercept([](const HttpRequest&) { return timed_out(); });
  EXPECT_EQ(bench.service<MarketLookups>().get_indices(), Json::array());
}

TEST(YahooClient, InfoDoesTheCookieAndCrumbHandshakeWhenRefused) {
  ProviderHarness bench;
  // The handshake is played in order: the start page sets the cookie, the crumb is handed out only
  // to a request that carries it, and the summary is served only when both come along. The cookie
  // must come back without its Path and HttpOnly attributes.
  bench.yahoo.on("GET", "/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "A3=secret-cookie; Path=/; HttpOnly");
    response.set_content("<html></html>", "text/html");
  });
  bench.yahoo.on("GET", "/v1/test/getcrumb", [](const httplib::Request& request, httplib::Response& response) {
    bool has_cookie = request.get_header_value("Cookie") == "A3=secret-cookie";
    response.status = has_cookie ? 200 : 401;
    response.set_content(has_cookie ? "crumb/Xy1" : "", "text/plain");
  });
  bench.yahoo.on("GET", "/v10/finance/quoteSummary/AAPL", [](const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("crumb") != "crumb/Xy1" || request.get_header_value("Cookie") != "A3=secret-cookie") {
      response.status = 401;
      response.set_content(R"({"finance":{"error":{"code":"Unauthorized","description":"Invalid Crumb"}}})", "application/json");
      return;
    }
    response.set_content(R"({"quoteSummary":{"result":[{"assetProfile":{"sector":"Technology"}}],"error":null}})",
                         "application/json");
  });
  auto& client = bench.service<YahooClient>();
  set_log_level(LogLevel::info);
  ::testing::internal::CaptureStderr();
  Json info = client.info("AAPL", {"assetProfile", "summaryDetail"});
  std::string logged = ::testing::internal::GetCapturedStderr();
  set_log_level(LogLevel::warning);
  EXPECT_NE(logged.find("yahoo GET /v10/finance/quoteSummary/AAPL -> 401"), std::string::npos) << logged;
  // The crumb holds a slash, which a URL may carry as %2F; searching for Xy1 alone finds it in
  // that form too. The question mark and modules= show whether a query string was logged.
  for (const char* secret : {"secret-cookie", "crumb/Xy1", "Xy1", "modules=", "?"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " reached the log:\n" << logged;
  }
  EXPECT_EQ(info["assetProfile"]["sector"], "Technology");
  EXPECT_EQ(bench.yahoo.requests().back().params.find("modules")->second, "assetProfile,summaryDetail");

  client.info("AAPL", {"assetProfile"});
  EXPECT_EQ(bench.yahoo.count("/v1/test/getcrumb"), 1) << "the crumb is reused";
  // The first info() call asks twice, refused and then accepted; the second reuses cookie and
  // crumb and asks once.
  EXPECT_EQ(bench.yahoo.count("/v10/finance/quoteSummary/AAPL"), 3);
}

TEST(YahooClient, DividendsAndDateRangeCloses) {
  ProviderHarness bench;
  Json reply = chart_reply(10.0, {10.0, 10.5}, CivilDate{date::year{2026} / 1 / 5});
  reply["chart"]["result"][0]["events"] = {
      {"dividends",
       {{"1767967200", {{"amount", 0.24}, {"date", 1767967200}}}, {"1736431200", {{"amount", 0.22}, {"date", 1736431200}}},
        {"1", {{"amount", 0}, {"date", 1}}}}}};
  bench.yahoo.json("/v8/finance/chart/KO", reply);
  auto& client = bench.service<YahooClient>();
  auto paid = client.dividends("KO");
  ASSERT_EQ(paid.size(), 2u) << "a zero amount is not a dividend";
  EXPECT_EQ(iso_date(paid[0].date), "2025-01-09");
  EXPECT_EQ(paid[1].amount, 0.24);
  EXPECT_EQ(bench.yahoo.requests().back().params.find("events")->second, "div");

  auto closes = client.daily_closes_between("KO", CivilDate{date::year{2026} / 1 / 5}, CivilDate{date::year{2026} / 1 / 6});
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(iso_date(closes[1].date), "2026-01-06");
  auto request = bench.yahoo.requests().back();
  // The end date is included: period1 is midnight UTC at the start of the first day and period2
  // the midnight after the last, 172800 seconds or two days later. Stopping at the start of the
  // last day would cut off its close.
  EXPECT_EQ(request.params.find("period1")->second, "1767571200");
  EXPECT_EQ(request.params.find("period2")->second, "1767744000");
}

}  // namespace
}  // namespace nuvra::testing
