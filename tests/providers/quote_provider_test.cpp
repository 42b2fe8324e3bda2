/*
 * Tests QuoteProvider against a fake Yahoo chart endpoint: which price is taken from a reply, how
 * long it is cached, and what is served when the upstream fails. Failures are looked at from three
 * sides, namely the returned price, the stale flag and the error text kept per ticker. The last
 * tests cover the path built from a ticker and the gold price derived from two charts.
 */
#include <gtest/gtest.h>

#include "providers/provider_test_harness.h"
#include "providers/quote_provider.h"
#include "providers/yahoo_client.h"
#include "core/text.h"

namespace nuvra::testing {
namespace {

// Gives the path in decoded form, which is how the fake server reports and matches it.
std::string chart_path(const std::string& ticker) { return "/v8/finance/chart/" + ticker; }

TEST(QuoteProvider, FreshPriceIsCachedFor15Minutes) {
  ProviderHarness bench;
  bench.yahoo.json(chart_path("AAPL"), chart_reply(185.2, {184.0, 185.0}));
  auto& quotes = bench.service<QuoteProvider>();
  EXPECT_EQ(quotes.get_price("AAPL"), 185.2);
  bench.clock->advance(std::chrono::minutes(14));
  EXPECT_EQ(quotes.get_price("AAPL"), 185.2);
  EXPECT_EQ(bench.yahoo.count(chart_path("AAPL")), 1);
  // 14 + 2 = 16 minutes, past the 15-minute life, so the second request is expected.
  bench.clock->advance(std::chrono::minutes(2));
  EXPECT_EQ(quotes.get_price("AAPL"), 185.2);
  EXPECT_EQ(bench.yahoo.count(chart_path("AAPL")), 2);

  auto request = bench.yahoo.requests().front();
  EXPECT_EQ(request.params.find("range")->second, "5d");
  EXPECT_EQ(request.params.find("interval")->second, "1d");
  EXPECT_EQ(bench.http->sent().front().request.timeout, std::chrono::milliseconds(10000));
}

// A quote of zero is not a usable price, so the closes are searched from the end: the null is
// passed over and 33.5 is taken.
TEST(QuoteProvider, ZeroQuoteFallsBackToTheLastUsableClose) {
  ProviderHarness bench;
  bench.yahoo.json(chart_path("PTT.BK"), chart_reply(0.0, {33.0, 33.5, std::nullopt}));
  EXPECT_EQ(bench.service<QuoteProvider>().get_price("PTT.BK"), 33.5);
  EXPECT_EQ(bench.yahoo.count(chart_path("PTT.BK")), 1) << "the quote and its bars come in one reply";
}

TEST(QuoteProvider, NothingUsableIsAnEmptyResponse) {
  ProviderHarness bench;
  bench.yahoo.json(chart_path("ZZZ"), chart_reply(std::nullopt, {std::nullopt}));
  auto& quotes = bench.service<QuoteProvider>();
  EXPECT_FALSE(quotes.get_price("ZZZ"));
  EXPECT_EQ(quotes.last_price_error("ZZZ"), "empty response");
  // Stale means an older price is being served; with no earlier success there is nothing to flag.
  EXPECT_FALSE(quotes.price_is_stale("ZZZ"));
}

struct QuoteFailure {
  const char* name;
  // Takes the whole harness because the time-out case acts on the HTTP client, the others on the
  // fake Yahoo.
  std::function<void(ProviderHarness&)> break_upstream;
  std::string expected_error;
};
// Test listings show a case by its name (gtest would print the struct's bytes, addresses
// included, which change from run to run).
void PrintTo(const QuoteFailure& failure, std::ostream* out) { *out << failure.name; }

class QuoteFailures : public ::testing::TestWithParam<QuoteFailure> {};

// Follows one ticker through success, failure and recovery. The first price must be fetched before
// the upstream is broken, since it is the value the fallback serves.
TEST_P(QuoteFailures, ServeLastKnownFlaggedStaleAndRetryNextTime) {
  ProviderHarness bench;
  auto& quotes = bench.service<QuoteProvider>();
  bench.yahoo.json(chart_path("AAPL"), chart_reply(185.2, {185.2}));
  ASSERT_EQ(quotes.get_price("AAPL"), 185.2);
  GetParam().break_upstream(bench);
  bench.clock->advance(std::chrono::minutes(16));
  EXPECT_EQ(quotes.get_price("AAPL"), 185.2);
  EXPECT_TRUE(quotes.price_is_stale("AAPL"));
  EXPECT_EQ(quotes.last_price_error("AAPL"), GetParam().expected_error);
  // Baseline after the first failing call. The next call adds exactly one request: it asks again
  // without waiting for a cache life, and makes one attempt.
  auto sent = bench.http->sent().size();
  EXPECT_EQ(quotes.get_price("AAPL"), 185.2);
  EXPECT_EQ(bench.http->sent().size(), sent + 1) << "failures are not cached";

  // Needed for the time-out case, where the interceptor would otherwise keep answering in place of
  // the fake server; the other cases have none set.
  bench.http->set_intercept(nullptr);
  bench.yahoo.json(chart_path("AAPL"), chart_reply(190.0, {190.0}));
  EXPECT_EQ(quotes.get_price("AAPL"), 190.0);
  // A success clears both the flag and the error left by the failures before it.
  EXPECT_FALSE(quotes.price_is_stale("AAPL"));
  EXPECT_FALSE(quotes.last_price_error("AAPL"));
}

// A 429 gets a fixed text of its own, while the other errors carry a "Yahoo: " prefix. The
// simulated time-out needs no real waiting.
INSTANTIATE_TEST_SUITE_P(
    Upstream, QuoteFailures,
    ::testing::Values(
        QuoteFailure{"rate_limited", [](ProviderHarness& b) { b.yahoo.status(chart_path("AAPL"), 429); },
                     "rate limited (429)"},
        QuoteFailure{"server_error", [](ProviderHarness& b) { b.yahoo.status(chart_path("AAPL"), 500); },
                     "Yahoo: HTTP 500 Internal Server Error"},
        QuoteFailure{"malformed_json", [](ProviderHarness& b) { b.yahoo.status(chart_path("AAPL"), 200, "<html>"); },
                     "Yahoo: reply is not JSON"},
        QuoteFailure{"time_out",
                     [](ProviderHarness& b) { b.http->set_intercept([](const HttpRequest&) { return timed_out(); }); },
                     "Yahoo: network: Operation timed out after 15000 milliseconds with 0 bytes received"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuoteProvider, FailureWithoutEarlierSuccessGivesNone) {
  ProviderHarness bench;
  bench.yahoo.status(chart_path("MSFT"), 429);
  auto& quotes = bench.service<QuoteProvider>();
  EXPECT_FALSE(quotes.get_price("MSFT"));
  EXPECT_FALSE(quotes.price_is_stale("MSFT"));
  EXPECT_EQ(quotes.last_price_error("MSFT"), "rate limited (429)");
}

TEST(QuoteProvider, LongThaiErrorIsCutByCharacters) {
  ProviderHarness bench;
  std::string thai;
  for (int index = 0; index < 30; ++index) thai += "ราคา";  // 120 characters
  bench.yahoo.json(chart_path("X"), Json{{"chart", {{"result", nullptr}, {"error", {{"description", thai}}}}}}, 404);
  auto& quotes = bench.service<QuoteProvider>();
  EXPECT_FALSE(quotes.get_price("X"));
  auto error = quotes.last_price_error("X");
  ASSERT_TRUE(error);
  // The prefix "Yahoo: " has 7 characters and the 120-character description is cut to 80, giving
  // 87. Each Thai character takes 3 bytes, so a cut by bytes would give another length.
  EXPECT_EQ(utf8_length(*error), 7 + 80u);
  // Repairing the text changes nothing, so the cut did not split a character.
  EXPECT_EQ(sanitize_utf8(*error), *error);
}

// Characters with a meaning in URLs must be percent-encoded in the ticker. The decoded path then
// equals the ticker as given, and range remains a query parameter.
TEST(QuoteProvider, HostileSymbolsStayOnePathSegment) {
  ProviderHarness bench;
  for (std::string ticker : {"../x?y", "A B#c", "%2e%2e/quote", "^SET.BK"}) {
    bench.service<QuoteProvider>().get_price(ticker);
  }
  auto requests = bench.yahoo.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/v8/finance/chart/../x?y");
  // The target is the raw request line part: the slash and question mark arrive as %2F and %3F, so
  // "y" cannot turn into a parameter.
  EXPECT_EQ(requests[0].target.rfind("/v8/finance/chart/..%2Fx%3Fy?", 0), 0u) << requests[0].target;
  EXPECT_EQ(requests[0].params.count("y"), 0u);
  EXPECT_EQ(requests[1].path, "/v8/finance/chart/A B#c");
  // The percent signs come back literally, which shows that they were encoded too instead of being
  // taken as existing escapes.
  EXPECT_EQ(requests[2].path, "/v8/finance/chart/%2e%2e/quote");
  EXPECT_EQ(requests[3].path, "/v8/finance/chart/^SET.BK");
  for (const auto& request : requests) EXPECT_EQ(request.params.find("range")->second, "5d");
}

TEST(QuoteProvider, WorldGoldEstimateAndHistory) {
  ProviderHarness bench;
  // The same path serves both uses: range 5d asks for the current quote, and a longer range asks
  // for the daily history.
  bench.yahoo.on("GET", chart_path("GC=F"), [](const httplib::Request& request, httplib::Response& response) {
    std::string range = request.get_param_value("range");
    Json body = range == "5d" ? chart_reply(2000.0, {2000.0})
                              : chart_reply(std::nullopt, {1900.0, 1910.0, std::nullopt, 1920.0, 1930.0, 1940.0, 1950.0,
                                                           1960.0, 1970.0, 1980.0});
    response.set_content(dump_json(body), "application/json");
  });
  bench.yahoo.on("GET", chart_path("USDTHB=X"), [](const httplib::Request& request, httplib::Response& response) {
    std::string range = request.get_param_value("range");
    Json body = range == "5d" ? chart_reply(36.0, {36.0})
                              : chart_reply(std::nullopt, {35.0, 35.0, 35.0, 35.0, std::nullopt, 35.0, 35.0, 35.0, 35.0, 35.0});
    response.set_content(dump_json(body), "application/json");
  });
  auto& quotes = bench.service<QuoteProvider>();
  // 2000 × 0.4902 × 36 = 35,294.4 THB.
  EXPECT_DOUBLE_EQ(*quotes.thai_gold_baht_proxy(), 2000.0 * 0.4902 * 36.0);

  Json series = quotes.thai_gold_baht_history(7);
  EXPECT_EQ(bench.yahoo.requests().back().params.find("range")->second, "3mo");
  // The ten days start on 2026-05-11. Gold has no close on 05-13 and the exchange rate none on
  // 05-15, which leaves eight shared days; the last seven of them begin on 05-12.
  ASSERT_EQ(series.size(), 7u) << series.dump();
  EXPECT_EQ(series.front()["date"], "2026-05-12") << "dates missing in either series are dropped";
  EXPECT_EQ(series.back()["date"], "2026-05-20");
  EXPECT_DOUBLE_EQ(series.back()["price_thb"].get<double>(), 1980.0 * 0.4902 * 35.0);

  // The range requested grows with the days wanted: 7 asks for 3mo, 31 for 6mo and 200 for 1y.
  quotes.thai_gold_baht_history(200);
  EXPECT_EQ(bench.yahoo.requests().back().params.find("range")->second, "1y");
  quotes.thai_gold_baht_history(31);
  EXPECT_EQ(bench.yahoo.requests().back().params.find("range")->second, "6mo");

  // With the exchange rate failing, gold closes have nothing to be multiplied by, so the result is
  // an empty array instead of an error.
  bench.yahoo.status(chart_path("USDTHB=X"), 500);
  EXPECT_EQ(quotes.thai_gold_baht_history(30), Json::array());
}

}  // namespace
}  // namespace nuvra::testing
