/*
 * Pins how FundNavProvider fetches net asset values, dividends and profiles through the proxy, and
 * what it serves when the proxy fails. A fresh cache entry answers first; otherwise one throttled
 * request is made, and a failure falls back to the last known value, sets the stale flag and the
 * error text, and starts a cool-down for that fund and class. The tests move the manual clock past
 * the cache life or the cool-down before they expect another request. The profile walk has no such
 * fallback: it reports how far it came, or throws.
 */
#include <gtest/gtest.h>

#include <thread>

#include "providers/fund_nav_provider.h"
#include "providers/provider_test_harness.h"

namespace nuvra::testing {
namespace {

const char* const NAV_PATH = "/sec/v2/fund/daily-info/nav";
const char* const DIVIDEND_PATH = "/sec/v2/fund/daily-info/dividend-history";
const char* const NAV_PROFILES_PATH = "/sec/v2/fund/general-info/profiles";

// The value is a Json, so a test can pass zero, null or the text "NaN" beside real numbers.
Json nav_items(std::initializer_list<std::pair<const char*, Json>> rows) {
  Json items = Json::array();
  for (const auto& [day, value] : rows) items.push_back(Json{{"nav_date", day}, {"last_val", value}});
  return Json{{"items", items}};
}

TEST(FundNavProvider, NewestItemIsServedAndCachedPerLookback) {
  ProviderHarness bench;
  // The newest item is in the middle, so it must be chosen by date and not by position. The 2024
  // dates also lie outside the requested window, which shows that the provider does not filter the
  // reply by it.
  bench.proxy.json(NAV_PATH, nav_items({{"2024-05-02", 10.1}, {"2024-05-03", 10.3}, {"2024-04-30", 9.9}}));
  auto& provider = bench.service<FundNavProvider>();

  auto item = provider.get_latest_nav("M0001", std::string("A"));
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)["nav_date"], "2024-05-03");
  EXPECT_EQ(FundNavProvider::nav_value(*item), 10.3);

  bench.clock->advance(std::chrono::hours(5));
  EXPECT_TRUE(provider.get_latest_nav("M0001", std::string("A")));
  EXPECT_EQ(bench.proxy.count(NAV_PATH), 1) << "a second call within 6 hours is served from the cache";

  EXPECT_TRUE(provider.get_latest_nav("M0001", std::string("A"), 60));
  EXPECT_EQ(bench.proxy.count(NAV_PATH), 2) << "the look-back is part of the cache key";

  // This makes 7 hours since the 30-day entry was stored, 5 + 2, and so more than its 6 hours of
  // life.
  bench.clock->advance(std::chrono::hours(2));
  EXPECT_TRUE(provider.get_latest_nav("M0001", std::string("A")));
  EXPECT_EQ(bench.proxy.count(NAV_PATH), 3) << "an entry older than 6 hours is fetched again";

  auto request = bench.proxy.requests().front();
  EXPECT_EQ(request.params.find("proj_id")->second, "M0001");
  EXPECT_EQ(request.params.find("fund_class_name")->second, "A");
  EXPECT_EQ(request.params.find("page_size")->second, "10");
  // The default look-back is 30 days, counted back from the clock's date: 21 May to 21 April.
  EXPECT_EQ(request.params.find("start_nav_date")->second, "2026-04-21");
  EXPECT_EQ(request.params.find("end_nav_date")->second, "2026-05-21");
  EXPECT_EQ(request.headers.find("Accept")->second, "application/json");
  auto sent = bench.http->sent().front();
  EXPECT_EQ(sent.request.timeout, std::chrono::milliseconds(15000));
}

TEST(FundNavProvider, ClassNameWithSpacesAndParenthesesIsOneEncodedValue) {
  ProviderHarness bench;
  bench.proxy.json(NAV_PATH, nav_items({{"2026-05-20", 12.5}}));
  auto& provider = bench.service<FundNavProvider>();
  // Left unescaped, the ampersands would split the query and create a parameter x. Both values
  // must arrive whole, with no raw space in the request target.
  ASSERT_TRUE(provider.get_latest_nav("M&1=2", std::string("K-USA-A (A)&x=1")));
  auto request = bench.proxy.requests().front();
  EXPECT_EQ(request.params.find("proj_id")->second, "M&1=2");
  EXPECT_EQ(request.params.find("fund_class_name")->second, "K-USA-A (A)&x=1");
  EXPECT_EQ(request.params.count("x"), 0u);
  EXPECT_EQ(request.target.find(' '), std::string::npos);
}

// One way for the upstream to fail. break_upstream is run after a first success, and
// expected_error is compared as the complete text.
struct FailureCase {
  const char* name;
  std::function<void(ProviderHarness&)> break_upstream;
  std::string expected_error;
};
// Test listings show a case by its name (gtest would print the struct's bytes, addresses
// included, which change from run to run).
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class NavFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NavFailure, ServesLastKnownStaleWithErrorThenCoolsDown) {
  ProviderHarness bench;
  auto& provider = bench.service<FundNavProvider>();
  bench.proxy.json(NAV_PATH, nav_items({{"2026-05-20", 15.25}}));
  // This success is needed first: it stores the value that is served, marked stale, once the
  // upstream breaks.
  ASSERT_TRUE(provider.get_latest_nav("F1", std::string("A")));
  EXPECT_FALSE(provider.nav_is_stale("F1", std::string("A")));

  GetParam().break_upstream(bench);
  bench.clock->advance(std::chrono::hours(7));  // past the cache
  int before = static_cast<int>(bench.http->sent().size());
  auto served = provider.get_latest_nav("F1", std::string("A"));
  ASSERT_TRUE(served);
  EXPECT_EQ(FundNavProvider::nav_value(*served), 15.25);
  EXPECT_TRUE(provider.nav_is_stale("F1", std::string("A")));
  EXPECT_EQ(provider.last_nav_error("F1", std::string("A")), GetParam().expected_error);
  // Exactly one more request, so a failed NAV call is not retried at once, not even after a 429.
  EXPECT_EQ(static_cast<int>(bench.http->sent().size()), before + 1);

  bench.clock->advance(std::chrono::seconds(200));
  // The look-back of 45 days has no cache entry of its own, so only the cool-down can hold the
  // request back. It follows that the cool-down ignores the look-back.
  EXPECT_TRUE(provider.get_latest_nav("F1", std::string("A"), 45));
  EXPECT_EQ(static_cast<int>(bench.http->sent().size()), before + 1) << "no request while the key cools down";

  // The time-out case fails through the intercept and not the proxy, so it has to be removed
  // before the good reply below can be reached.
  bench.http->set_intercept(nullptr);
  bench.proxy.json(NAV_PATH, nav_items({{"2026-05-21", 15.5}}));
  // 200 s + 101 s = 301 s since the failure, which is past the cool-down.
  bench.clock->advance(std::chrono::seconds(101));
  auto fresh = provider.get_latest_nav("F1", std::string("A"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(FundNavProvider::nav_value(*fresh), 15.5);
  EXPECT_FALSE(provider.nav_is_stale("F1", std::string("A")));
  EXPECT_FALSE(provider.last_nav_error("F1", std::string("A")));
}

// A 429 has its own wording, other bad statuses are reported by number, and both an unreadable
// body and a time-out carry the "network:" prefix. The case names become part of the test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Upstream, NavFailure,
    ::testing::Values(
        FailureCase{"rate_limited", [](ProviderHarness& b) { b.proxy.status(NAV_PATH, 429); },
                    "rate limited (429) — using last known"},
        FailureCase{"server_error", [](ProviderHarness& b) { b.proxy.status(NAV_PATH, 500); }, "SEC HTTP 500"},
        FailureCase{"malformed_json", [](ProviderHarness& b) { b.proxy.status(NAV_PATH, 200, "{\"items\": [");},
                    "network: reply is not JSON"},
        FailureCase{"time_out",
                    [](ProviderHarness& b) { b.http->set_intercept([](const HttpRequest&) { return timed_out(); }); },
                    "network: Operation timed out after 15000 milliseconds with 0 bytes received"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stale flag describes a value that is being served. With no earlier value there is nothing to
// mark, and only the error is recorded.
TEST(FundNavProvider, FailureWithoutEarlierSuccessGivesNoneAndLeavesFlag) {
  ProviderHarness bench;
  auto& provider = bench.service<FundNavProvider>();
  bench.proxy.status(NAV_PATH, 503);
  EXPECT_FALSE(provider.get_latest_nav("F2"));
  EXPECT_FALSE(provider.nav_is_stale("F2"));
  EXPECT_EQ(provider.last_nav_error("F2"), "SEC HTTP 503");
}

TEST(FundNavProvider, NoContentAndEmptyItemsGiveNoneAndClearTheError) {
  for (int status : {204, 200}) {
    ProviderHarness bench;
    auto& provider = bench.service<FundNavProvider>();
    // The failure puts an error in place so that the later reply has something to clear.
    bench.proxy.status(NAV_PATH, 500);
    EXPECT_FALSE(provider.get_latest_nav("F3"));
    ASSERT_TRUE(provider.last_nav_error("F3"));
    // The clock must pass the cool-down first. Otherwise no request would go out and the old error
    // would remain.
    bench.clock->advance(std::chrono::seconds(301));
    if (status == 204) {
      bench.proxy.status(NAV_PATH, 204);
    } else {
      bench.proxy.json(NAV_PATH, Json{{"items", nullptr}});
    }
    EXPECT_FALSE(provider.get_latest_nav("F3")) << status;
    EXPECT_FALSE(provider.last_nav_error("F3")) << status;
  }
}

TEST(FundNavProvider, OnlyPositiveFiniteNavsCount) {
  ProviderHarness bench;
  auto& provider = bench.service<FundNavProvider>();
  // The two later days are unusable, so the older 19 May value wins.
  bench.proxy.json(NAV_PATH, nav_items({{"2026-05-19", 11.0}, {"2026-05-20", 0}, {"2026-05-21", "NaN"}}));
  auto item = provider.get_latest_nav("F4");
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)["nav_date"], "2026-05-19") << "a zero or NaN NAV is skipped, not served";

  bench.clock->advance(std::chrono::hours(7));
  // Neither a negative nor a null value counts, so this reply is treated as having no NAV. Unlike
  // in the test above, an earlier value exists, and 11.0 is kept and marked stale.
  bench.proxy.json(NAV_PATH, nav_items({{"2026-05-21", -3}, {"2026-05-21", nullptr}}));
  auto kept = provider.get_latest_nav("F4");
  ASSERT_TRUE(kept);
  EXPECT_EQ(FundNavProvider::nav_value(*kept), 11.0) << "a reply without a usable NAV never blanks the known one";
  EXPECT_TRUE(provider.nav_is_stale("F4"));
}

TEST(FundNavProvider, InvalidUtf8InAReplyIsRepairedNotFatal) {
  ProviderHarness bench;
  bench.proxy.on("GET", NAV_PATH, [](const httplib::Request&, httplib::Response& response) {
    // The byte E9 on its own is not valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and
    // the rest of the item stays usable.
    response.set_content("{\"items\":[{\"nav_date\":\"2026-05-20\",\"last_val\":9.5,\"note\":\"caf\xe9\"}]}",
                         "application/json");
  });
  auto item = bench.service<FundNavProvider>().get_latest_nav("U1");
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)["note"], "caf\xEF\xBF\xBD");
  EXPECT_EQ(FundNavProvider::nav_value(*item), 9.5);
}

TEST(FundNavProvider, ThrottleSpacesCallStartsAcrossEightThreads) {
  ProviderHarness bench;
  bench.proxy.json(NAV_PATH, nav_items({{"2026-05-20", 10.0}}));
  auto& provider = bench.service<FundNavProvider>();
  auto began = bench.clock->steady();
  std::vector<std::thread> workers;
  for (int index = 0; index < 8; ++index) {
    // A different fund per thread keeps the cache from answering, so eight requests really start.
    // The index is captured by value because the loop goes on changing it.
    workers.emplace_back([&provider, index] { provider.get_latest_nav(fmt::format("T{}", index)); });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(bench.http->sent().size(), 8u);
  // The manual clock moves only through the throttle's sleeps: 7 gaps of 0.35 s.
  EXPECT_EQ(bench.clock->steady() - began, std::chrono::milliseconds(7 * 350));
}

TEST(FundNavProvider, DividendHistoryCapsPageSizeCachesAndFallsBack) {
  ProviderHarness bench;
  auto& provider = bench.service<FundNavProvider>();
  Json items = Json::array({Json{{"dividend_date", "2026-03-01"}, {"dividend_value", 0.25}}});
  bench.proxy.json(DIVIDEND_PATH, Json{{"items", items}});
  EXPECT_EQ(provider.get_dividend_history("F5", 500), items);
  // The 500 asked for is cut to 100, the largest page size sent.
  EXPECT_EQ(bench.proxy.requests().back().params.find("page_size")->second, "100");
  EXPECT_EQ(provider.get_dividend_history("F5", 500), items);
  EXPECT_EQ(bench.proxy.count(DIVIDEND_PATH), 1);

  bench.proxy.status(DIVIDEND_PATH, 500);
  EXPECT_EQ(provider.get_dividend_history("F5", 20), items) << "a failure serves the fund's last list";
  // F6 has never had a successful reply, so its failure gives an empty array and not the list of
  // F5.
  EXPECT_EQ(provider.get_dividend_history("F6", 20), Json::array());
  bench.proxy.status(DIVIDEND_PATH, 204);
  EXPECT_EQ(provider.get_dividend_history("F7"), Json::array());
}

// An HTTP error on a later page ends the walk without an exception. The items already handed over
// stay with the caller, pages counts the good page only, and reached_end tells a broken walk from
// a complete one.
TEST(FundNavProvider, ProfileWalkFollowsCursorAndStopsAtAFailedPage) {
  ProviderHarness bench;
  bench.proxy.on("GET", NAV_PROFILES_PATH, [](const httplib::Request& request, httplib::Response& response) {
    std::string cursor = request.has_param("next_cursor") ? request.get_param_value("next_cursor") : "";
    if (cursor.empty()) {
      response.set_content(dump_json(Json{{"items", {{{"proj_id", "P1"}}, {{"proj_id", "P2"}}}}, {"next_cursor", "c2"}}),
                           "application/json");
    } else {
      response.status = 500;
    }
  });
  std::vector<std::string> seen;
  auto walk = bench.service<FundNavProvider>().iter_all_profiles([&](const Json& item) {
    seen.push_back(item["proj_id"]);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(walk.pages, 1);
  EXPECT_FALSE(walk.reached_end);
  EXPECT_EQ(bench.proxy.requests().back().params.find("next_cursor")->second, "c2");
}

TEST(FundNavProvider, ProfileWalkNetworkErrorReachesTheCaller) {
  ProviderHarness bench;
  bench.http->set_intercept([](const HttpRequest&) { return timed_out(); });
  // A time-out, unlike the 500 above, is thrown, so a caller has to handle both outcomes.
  EXPECT_THROW(bench.service<FundNavProvider>().iter_all_profiles([](const Json&) { return true; }), ProfileWalkError);
}

}  // namespace
}  // namespace nuvra::testing
