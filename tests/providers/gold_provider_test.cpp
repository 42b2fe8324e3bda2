/*
 * Drives GoldProvider through its three sources in order: the live feed, the last good prices (in
 * memory or in gold_last.json), then an estimate from Yahoo's gold and exchange-rate charts. A
 * harness supplies fake servers and a hand-moved clock, so cache lives are crossed by advancing
 * time and request counts show whether an answer came from the cache. Prices, stale flag and last
 * error are checked together, because a fallback still returns prices and differs from a fresh
 * answer in the other two.
 */
#include <gtest/gtest.h>

#include "core/files.h"
#include "providers/gold_provider.h"
#include "providers/provider_test_harness.h"

namespace nuvra::testing {
namespace {

const char* const FEED_PATH = "/thai-gold-api/latest";

// The defaults mix text with thousands separators and a plain number, so one reply covers both
// forms a price can take. The update time is padded with spaces so that trimming shows in the
// result.
Json feed_reply(Json bar_buy, Json bar_sell = "41,350.00", Json ornament_buy = 40421.64, Json ornament_sell = "41,850") {
  return Json{{"status", "success"},
              {"response",
               {{"date", "21 พฤษภาคม 2569"},
                {"update_time", "  เวลา 09:30 น. "},
                {"price",
                 {{"gold", {{"buy", ornament_buy}, {"sell", ornament_sell}}},
                  {"gold_bar", {{"buy", bar_buy}, {"sell", bar_sell}}}}}}}};
}

// Each chart carries its value both as the current price and as its single close, so the estimate
// is the same whichever of the two is read.
void serve_world_gold(ProviderHarness& bench, double usd_per_ounce, double thb_per_usd) {
  bench.yahoo.json("/v8/finance/chart/GC=F", chart_reply(usd_per_ounce, {usd_per_ounce}));
  bench.yahoo.json("/v8/finance/chart/USDTHB=X", chart_reply(thb_per_usd, {thb_per_usd}));
}

TEST(GoldProvider, ReadsTextPricesCachesAndWritesTheSideFile) {
  ProviderHarness bench;
  bench.gold.json(FEED_PATH, feed_reply("41,250.00"));
  auto& gold = bench.service<GoldProvider>();
  auto prices = gold.thai_gold_prices();
  ASSERT_TRUE(prices);
  EXPECT_EQ(*prices, (Json{{"bar_buy", 41250.0},
                           {"bar_sell", 41350.0},
                           {"ornament_buy", 40421.64},
                           {"ornament_sell", 41850.0},
                           {"updated", "เวลา 09:30 น."}}));
  EXPECT_FALSE(gold.gold_is_stale());
  EXPECT_FALSE(gold.last_error());
  // Without an argument the bar price is returned. This call and the ornament one reuse the reply
  // fetched above, which is why the feed count below stays at 1.
  EXPECT_EQ(gold.thai_gold_buy_baht(), 41250.0);
  EXPECT_EQ(gold.thai_gold_buy_baht("ornament"), 40421.64);
  EXPECT_EQ(bench.gold.count(FEED_PATH), 1) << "fresh for 900 s";
  EXPECT_EQ(bench.http->sent().front().request.timeout, std::chrono::milliseconds(8000));

  auto file = read_file(bench.app->current_data_dir() / "gold_last.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(parse_json(*file), *prices);
  EXPECT_NE(file->find("เวลา"), std::string::npos) << "Thai written as it is";
  // A leftover temporary file would mean the write did not finish by replacing gold_last.json.
  EXPECT_FALSE(std::filesystem::exists(bench.app->current_data_dir() / "gold_last.json.tmp"));
}

TEST(GoldProvider, UpdateTextFallsBackToTheDateWhenTheTimeIsAbsentOrEmpty) {
  struct Case {
    Json update_time;  // null: the key is left out
    std::string expected;
  };
  for (const auto& [update_time, expected] : std::vector<Case>{
           {"  เวลา 09:30 น. ", "เวลา 09:30 น."}, {"", "21 พฤษภาคม 2569"}, {nullptr, "21 พฤษภาคม 2569"}}) {
    // A new harness per case gives an empty cache and its own data folder, so no earlier prices
    // can stand in for this case's reply.
    ProviderHarness bench;
    Json reply = feed_reply(41000.0);
    if (update_time.is_null()) {
      reply["response"].erase("update_time");
    } else {
      reply["response"]["update_time"] = update_time;
    }
    bench.gold.json(FEED_PATH, reply);
    auto prices = bench.service<GoldProvider>().thai_gold_prices();
    ASSERT_TRUE(prices);
    EXPECT_EQ((*prices)["updated"], expected) << update_time.dump();
  }
}

// A zero price is a well-formed answer, so it is not retried, unlike the failures in GoldFailures.
// The feed count goes from 1 to 2 on the refused reply; a retry would have made it 3.
TEST(GoldProvider, NonPositiveBarPriceMakesNoSecondAttempt) {
  ProviderHarness bench;
  bench.gold.json(FEED_PATH, feed_reply(41000.0));
  auto& gold = bench.service<GoldProvider>();
  ASSERT_TRUE(gold.thai_gold_prices());
  bench.gold.json(FEED_PATH, feed_reply(0));
  // One second past the 900 s cache life, so the next call has to ask the feed again.
  bench.clock->advance(std::chrono::seconds(901));
  auto prices = gold.thai_gold_prices();
  ASSERT_TRUE(prices);
  EXPECT_EQ((*prices)["bar_buy"], 41000.0);
  EXPECT_TRUE(gold.gold_is_stale());
  EXPECT_EQ(gold.last_error(), "non-positive price");
  EXPECT_EQ(bench.gold.count(FEED_PATH), 2);
  // The clock has not moved since the fallback answer, so a third request proves that answer was
  // not stored as fresh.
  gold.thai_gold_prices();
  EXPECT_EQ(bench.gold.count(FEED_PATH), 3) << "a fallback answer is not cached";
}

struct GoldFailure {
  const char* name;
  // Takes the whole harness because a case may change the feed's reply or intercept the HTTP
  // client itself.
  std::function<void(ProviderHarness&)> break_feed;
  std::string expected_error;
};
// Test listings show a case by its name (gtest would print the struct's bytes, addresses
// included, which change from run to run).
void PrintTo(const GoldFailure& failure, std::ostream* out) { *out << failure.name; }

class GoldFailures : public ::testing::TestWithParam<GoldFailure> {};

// A good fetch comes first so that there are last good prices to fall back on; only then is the
// feed broken and the cache life passed.
TEST_P(GoldFailures, TwoAttemptsThenTheLastGoodPricesFlaggedStale) {
  ProviderHarness bench;
  bench.gold.json(FEED_PATH, feed_reply(41000.0));
  auto& gold = bench.service<GoldProvider>();
  ASSERT_TRUE(gold.thai_gold_prices());
  GetParam().break_feed(bench);
  bench.clock->advance(std::chrono::seconds(901));
  // Drops the record of the good fetch, so the count of 2 below covers the failing call alone.
  bench.http->clear();
  auto began = bench.clock->steady();
  auto prices = gold.thai_gold_prices();
  ASSERT_TRUE(prices);
  EXPECT_EQ((*prices)["bar_buy"], 41000.0);
  EXPECT_TRUE(gold.gold_is_stale());
  EXPECT_EQ(gold.last_error(), GetParam().expected_error);
  EXPECT_EQ(bench.http->sent().size(), 2u);
  // Measured on the manual clock: the two attempts together include exactly 800 ms of waiting.
  EXPECT_EQ(bench.clock->steady() - began, std::chrono::milliseconds(800));
}

// The time-out text reaches last_error unchanged, so it keeps the 15000 ms of the simulated reply
// although the provider asks for 8000 ms. Intercepted requests are recorded before they are
// answered, so that case also counts two. Each name becomes part of a test name and must stay
// unique, with letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Feed, GoldFailures,
    ::testing::Values(
        GoldFailure{"server_error", [](ProviderHarness& b) { b.gold.status(FEED_PATH, 500); }, "gold feed HTTP 500"},
        GoldFailure{"rate_limited", [](ProviderHarness& b) { b.gold.status(FEED_PATH, 429); }, "gold feed HTTP 429"},
        GoldFailure{"malformed_json", [](ProviderHarness& b) { b.gold.status(FEED_PATH, 200, "{\"response\":"); },
                    "gold feed reply is not JSON"},
        GoldFailure{"missing_key", [](ProviderHarness& b) { b.gold.json(FEED_PATH, Json{{"response", {{"date", "x"}}}}); },
                    "gold feed reply lacks price"},
        GoldFailure{"time_out",
                    [](ProviderHarness& b) { b.http->set_intercept([](const HttpRequest&) { return timed_out(); }); },
                    "Operation timed out after 15000 milliseconds with 0 bytes received"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GoldProvider, FeedThenSideFileThenWorldEstimateAcrossRestarts) {
  // Declared outside the blocks so the folder outlives each harness. Leaving a block stops that
  // App, and the next one starts with empty memory and just the files on disk.
  TempDir shared;
  auto data_dir = shared.path() / "data";
  {
    ProviderHarness first(data_dir);
    first.gold.json(FEED_PATH, feed_reply(41250.0));
    ASSERT_TRUE(first.service<GoldProvider>().thai_gold_prices());
  }
  {
    ProviderHarness second(data_dir);  // restart: feed down, file present
    second.gold.status(FEED_PATH, 503);
    // Yahoo could answer here, so a total of 0 below shows the side file was preferred, not that
    // the estimate was unavailable.
    serve_world_gold(second, 2000.0, 36.0);
    auto& gold = second.service<GoldProvider>();
    auto prices = gold.thai_gold_prices();
    ASSERT_TRUE(prices);
    EXPECT_EQ((*prices)["bar_buy"], 41250.0) << "the last good prices come from gold_last.json";
    EXPECT_TRUE(gold.gold_is_stale());
    EXPECT_EQ(second.yahoo.total(), 0) << "no estimate while last good prices exist";
  }
  std::filesystem::remove(data_dir / "gold_last.json");
  {
    ProviderHarness third(data_dir);  // restart: feed down, no file, Yahoo up
    third.gold.status(FEED_PATH, 503);
    // P = 40,000 THB per baht-weight.
    serve_world_gold(third, 40000.0 / (0.4902 * 32.0), 32.0);
    auto& gold = third.service<GoldProvider>();
    auto prices = gold.thai_gold_prices();
    ASSERT_TRUE(prices);
    // The four prices are fixed shares of the estimate P = 40,000: bar buy 1.00, bar sell 1.02,
    // ornament buy 0.96 and ornament sell 1.05.
    EXPECT_EQ((*prices)["bar_buy"], 40000.0);
    EXPECT_EQ((*prices)["bar_sell"], 40800.0);
    EXPECT_EQ((*prices)["ornament_buy"], 38400.0);
    EXPECT_EQ((*prices)["ornament_sell"], 42000.0);
    EXPECT_EQ((*prices)["updated"], "≈ ประมาณจากราคาทองโลก (สำรอง)");
    EXPECT_TRUE(gold.gold_is_stale());
    EXPECT_EQ(gold.last_error(), "ใช้ราคาประมาณจากตลาดโลก (สมาคมค้าทองตอบไม่ได้)");
    EXPECT_FALSE(std::filesystem::exists(data_dir / "gold_last.json")) << "an estimate is never saved";

    // Taken as a baseline because one failing fetch can make more than one attempt.
    int feed_calls = third.gold.count(FEED_PATH);
    third.clock->advance(std::chrono::seconds(299));
    EXPECT_EQ(gold.thai_gold_prices(), prices);
    EXPECT_EQ(third.gold.count(FEED_PATH), feed_calls) << "the estimate is served for 300 s";
    // 299 + 2 = 301 s, just past the estimate's 300 s life, so the feed is tried again.
    third.clock->advance(std::chrono::seconds(2));
    gold.thai_gold_prices();
    EXPECT_GT(third.gold.count(FEED_PATH), feed_calls);
  }
}

TEST(GoldProvider, NothingAvailableGivesNoneAndTheEndpointAnswersWithOnlyError) {
  TestApp test;  // every outside service unreachable
  auto reply = test.get("/api/portfolio/gold-prices");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  Json body = body_of(reply);
  // A single key means no price field is sent along with the error, not even a null one.
  ASSERT_EQ(body.size(), 1u) << body.dump();
  ASSERT_TRUE(body.contains("error"));
  EXPECT_FALSE(body["error"].get<std::string>().empty());
  EXPECT_FALSE(test.app().service<GoldProvider>().thai_gold_buy_baht());
}

}  // namespace
}  // namespace nuvra::testing
