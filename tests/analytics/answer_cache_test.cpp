// Analysis answers kept in memory between requests: after any acknowledged write that
// changes what they are computed from, the next answer shows the write; answers that
// leaned on a failed outside look-up are not kept.
#include <fmt/format.h>

#include <fstream>
#include <functional>

#include "analytics/policy_fixture.h"

namespace nuvra::testing {
namespace {

// Reads an analysis answer, changes something it depends on and reads it again, expecting the
// second answer to follow the change. SetUp creates a cash, a share and a fund holding; the tests
// use their ids to build request paths and, through row_of, to pick rows out of the answers.
// Inputs change through the API, by rewriting a side file on disk, by a new market reply or by
// moving the clock. The read before a change matters, since it gives the server an answer it could
// wrongly repeat.
class CachedAnswerTest : public PolicyAnalyticsTest {
 protected:
  std::int64_t cash_id = 0, share_id = 0, fund_id = 0;

  void SetUp() override {
    cash_id = cash("KBANK", 100000);
    share_id = us_share("AAPL", 10, 100);
    market.quote_summary("AAPL", Json{{"assetProfile", {{"sector", "Technology"}}}});
    fund_id = fund("F1", "P100", 1000);
  }

  // Gives a Json null when the holding has no row, so an equality check on one of its fields fails
  // instead of reading another holding's data.
  static Json row_of(const Json& rows, std::int64_t id) {
    for (const auto& row : rows) {
      if (row["holding_id"] == id) return row;
    }
    return nullptr;
  }
};

// The cases share one portfolio and run in table order, so each starts from what the earlier ones
// wrote. The override removed in the fourth case is the one saved in the third; moving a case can
// change what its "before" answer holds.
TEST_F(CachedAnswerTest, EveryWriteIsSeenByTheNextAnswer) {
  struct Case {
    const char* name;
    const char* path;
    std::function<void()> write;
    std::function<void(const Json& before, const Json& after)> check;
  };
  const std::vector<Case> cases = {
      {"saved policy in the drift", "/api/portfolio/rebalance",
       [&] { put_json("/api/portfolio/ips", {{"by_asset_type", {{"cash", 60}, {"us_equity", 40}}}}); },
       [](const Json&, const Json& after) { EXPECT_EQ(after["ips"]["by_asset_type"]["cash"], 60); }},
      {"saved policy in the health score", "/api/portfolio/health",
       [&] { put_json("/api/portfolio/ips", {{"by_asset_type", {{"cash", 10}, {"mutual_fund", 90}}}}); },
       [](const Json& before, const Json& after) { EXPECT_NE(before["components"], after["components"]); }},
      {"sector override", "/api/portfolio/sectors",
       [&] { put_json(fmt::format("/api/portfolio/sectors/{}", cash_id), {{"sector", "Utilities"}}); },
       [&](const Json&, const Json& after) {
         Json row = row_of(after["holdings"], cash_id);
         EXPECT_EQ(row["sector"], "Utilities");
         EXPECT_EQ(row["source"], "override");
       }},
      {"override removed", "/api/portfolio/sectors",
       [&] { delete_json(fmt::format("/api/portfolio/sectors/{}", cash_id)); },
       [&](const Json&, const Json& after) { EXPECT_NE(row_of(after["holdings"], cash_id)["source"], "override"); }},
      {"new holding in the stress rows", "/api/portfolio/stress",
       [&] { cash("SCB", 5000); },
       [](const Json& before, const Json& after) {
         EXPECT_EQ(after["scenarios"]["GFC_2008"]["rows"].size(), before["scenarios"]["GFC_2008"]["rows"].size() + 1);
       }},
      {"trade in the fund fees", "/api/portfolio/funds/ter",
       [&] {
         post_json(fmt::format("/api/portfolio/holdings/{}/buy", fund_id),
                   {{"order_date", "2026-05-21"}, {"units", 500}, {"nav_used", 10}});
       },
       [](const Json& before, const Json& after) { EXPECT_GT(after["mf_total_thb"], before["mf_total_thb"]); }},
      {"new bond in the income calendar", "/api/portfolio/income/calendar",
       [&] {
         create({{"asset_type", "thai_bond"}, {"symbol", "GB30"}, {"display_name", "GB30"}, {"quantity", 10},
                 {"avg_cost_native", 1000}, {"face_value", 1000}, {"coupon_rate", 2}, {"coupon_frequency", 2},
                 {"bond_type", "government"}, {"maturity_date", "2030-03-15"}});
       },
       [](const Json& before, const Json& after) {
         // Maturity on 15 March with two coupons a year puts 2026-09-15 and 2027-03-15 inside the
         // twelve months, hence two more events. The 2030 principal lies far beyond them.
         EXPECT_EQ(after["actual"]["event_count"], before["actual"]["event_count"].get<int>() + 2);
       }},
      {"policy file edited by hand", "/api/portfolio/rebalance",
       [&] {
         // This write goes straight to disk and not through an endpoint, so the next request has
         // to notice the changed file by itself. The stream closes when the lambda returns, which
         // puts the whole text on disk before that request.
         std::ofstream out(side_file("ips.json"), std::ios::trunc);
         out << R"({"by_asset_type": {"cash": 100}, "drift_threshold_pct": 7.5})";
       },
       [](const Json&, const Json& after) { EXPECT_EQ(after["drift_threshold_pct"], 7.5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json before = get_json(c.path);
    EXPECT_EQ(get_json(c.path), before);  // served again from memory
    c.write();
    Json after = get_json(c.path);
    EXPECT_NE(after, before);
    c.check(before, after);
  }
}

// Both shocks go to the same path and differ only in the body, so the body has to be part of what
// an answer is remembered by. A shock of -0.1 is a fraction and comes back as -10.0 percent.
TEST_F(CachedAnswerTest, CustomShocksAreAnsweredPerShock) {
  Json small = post_json("/api/portfolio/stress/custom", {{"by_class", {{"cash", -0.1}}}});
  Json large = post_json("/api/portfolio/stress/custom", {{"by_class", {{"cash", -0.5}}}});
  EXPECT_DOUBLE_EQ(row_of(small["rows"], cash_id)["delta_pct"].get<double>(), -10.0);
  EXPECT_DOUBLE_EQ(row_of(large["rows"], cash_id)["delta_pct"].get<double>(), -50.0);
  // Asked after the larger shock, the first one must still get its own answer and not the latest
  // one.
  EXPECT_EQ(post_json("/api/portfolio/stress/custom", {{"by_class", {{"cash", -0.1}}}}), small);
  Json scenario = get_json("/api/portfolio/stress?scenario=COVID_2020");
  EXPECT_EQ(scenario["scenario"], "COVID_2020");
  EXPECT_EQ(get_json("/api/portfolio/stress?scenario=NOPE")["error"], "unknown scenario NOPE");
  // Without a scenario the full set comes back, even right after requests that named one.
  EXPECT_TRUE(get_json("/api/portfolio/stress").contains("scenarios"));
}

TEST_F(CachedAnswerTest, ABreakdownThatMissedYahooIsNotKept) {
  market.quote_summary_status("AAPL", 500);
  Json missed = get_json("/api/portfolio/sectors");
  EXPECT_EQ(row_of(missed["holdings"], share_id)["source"], "fallback");
  // The clock does not move between the two requests, so a remembered breakdown would still say
  // "fallback" here.
  market.quote_summary("AAPL", Json{{"assetProfile", {{"sector", "Technology"}}}});
  Json found = get_json("/api/portfolio/sectors");
  EXPECT_EQ(row_of(found["holdings"], share_id)["sector"], "Technology");
  EXPECT_EQ(row_of(found["holdings"], share_id)["source"], "yahoo_finance");
}

TEST_F(CachedAnswerTest, AnswersAreRecomputedOnceTheMinuteHasPassed) {
  get_json("/api/portfolio/sectors");
  // A label fetched 30 days minus a few seconds ago is fresh now and stale in a minute.
  std::ofstream(side_file("sector_meta.json"), std::ios::trunc)
      << dump_json(Json{{"symbol_cache",
                         {{"AAPL", {{"sector", "Energy"}, {"source", "yahoo_finance"},
                                    {"fetched_at", iso_timestamp_utc(app().clock().now() - std::chrono::hours(24 * 30) +
                                                                     std::chrono::seconds(30)) +
                                                       "+00:00"}}}}},
                        {"holding_override", Json::object()}});
  EXPECT_EQ(row_of(get_json("/api/portfolio/sectors")["holdings"], share_id)["sector"], "Energy");
  // The label was 30 days less 30 seconds old; 61 seconds later it is 31 seconds past 30 days, so
  // the sector is fetched again and the market's "Technology" replaces "Energy".
  test->clock().advance(std::chrono::seconds(61));
  EXPECT_EQ(row_of(get_json("/api/portfolio/sectors")["holdings"], share_id)["sector"], "Technology");
}

}  // namespace
}  // namespace nuvra::testing
