/*
 * Pins how FactsheetProvider reduces fee rows to one total and how it assembles and caches a
 * fund's sheet. fetch_factsheet gathers the sections from the proxy, asks again at fund level
 * where the class-level answer is empty, narrows lists to the latest period and stores the result
 * under the fund's id in sec_factsheet_cache.json. The tests share a fixture whose manual clock
 * decides when an entry is too old, and they edit, corrupt or remove the file to show that it is
 * what the provider answers from.
 */
#include <gtest/gtest.h>

#include "core/files.h"
#include "providers/factsheet_provider.h"
#include "providers/provider_test_harness.h"

namespace nuvra::testing {
namespace {

const std::string BASE = "/sec/v2/fund/";

// The rate is null here, so fee_total has to take the number from actual_value. The case that
// needs the opposite builds its row by hand.
Json fee(const std::string& description, Json value, const std::string& start, const std::string& end) {
  return Json{{"fee_type_desc", description}, {"actual_value", value}, {"rate", nullptr},
              {"start_date", start},          {"end_date", end}};
}

TEST(FeeTotal, TableOfCases) {
  struct Case {
    const char* name;
    Json rows;
    std::optional<double> expected;
  };
  // A total row beats adding up parts, and the April total is taken over the March one. Without a
  // total row, the parts of the latest management fee period are added: 1.07 + 0.03 + 0.11 = 1.21,
  // leaving out the front-end fee and the March row. In the Thai case 1.00 + 0.02 = 1.02, because
  // the 0.5 row is excluded and "n/a" cannot be read. A missing or valueless management row gives
  // no total at all, not a partial sum.
  const std::vector<Case> cases = {
      {"no rows", Json::array(), std::nullopt},
      {"total row wins",
       Json::array({fee("Management Fee", 1.07, "2024-04-01", "2024-04-30"),
                    fee("Total Fee and Expense", 1.6054, "2024-04-01", "2024-04-30"),
                    fee("Total Fee and Expense", 1.9, "2024-03-01", "2024-03-31")}),
       1.6054},
      {"total row as text rate",
       Json::array({Json{{"fee_type_desc", "ค่าใช้จ่ายรวมทั้งหมด"}, {"actual_value", nullptr}, {"rate", "1.23456"},
                         {"start_date", "2024-01-01"}, {"end_date", "2024-12-31"}}}),
       1.2346},
      {"parts of the latest management period",
       Json::array({fee("Management Fee", 1.07, "2024-04-01", "2024-04-30"),
                    fee("Trustee Fee", 0.03, "2024-04-01", "2024-04-30"),
                    fee("Registrar Fee", 0.11, "2024-04-01", "2024-04-30"),
                    fee("Front-end Fee", 1.5, "2024-04-01", "2024-04-30"),
                    fee("Management Fee", 9.0, "2024-03-01", "2024-03-31")}),
       1.21},
      {"thai parts, exclusions and unreadable values",
       Json::array({fee("ค่าธรรมเนียมการจัดการ", "1.00", "2024-01-01", "2024-12-31"),
                    fee("ค่าธรรมเนียมผู้ดูแลผลประโยชน์", 0.02, "2024-01-01", "2024-12-31"),
                    fee("ค่าธรรมเนียมการขายคืน", 0.5, "2024-01-01", "2024-12-31"),
                    fee("ค่าใช้จ่ายอื่นๆ", "n/a", "2024-01-01", "2024-12-31")}),
       1.02},
      {"no management row", Json::array({fee("Trustee Fee", 0.03, "2024-04-01", "2024-04-30")}), std::nullopt},
      {"management without a value", Json::array({fee("Management Fee", nullptr, "2024-04-01", "2024-04-30")}),
       std::nullopt},
  };
  for (const auto& test_case : cases) {
    // The doubles are compared exactly, so the total must come out rounded: 1.23456 is expected as
    // 1.2346, four decimals.
    EXPECT_EQ(FactsheetProvider::fee_total(test_case.rows), test_case.expected) << test_case.name;
  }
}

class Factsheets : public ::testing::Test {
 protected:
  void serve(const std::string& section, Json items) { bench_.proxy.json(BASE + section, Json{{"items", items}}); }
  ProviderHarness bench_;
};

TEST_F(Factsheets, LatestPeriodsClassFallbackAndTheWeekLongFileCache) {
  serve("factsheet/fees", Json::array({fee("Management Fee", 1.0, "2024-03-01", "2024-03-31"),
                                        fee("Management Fee", 1.1, "2024-04-01", "2024-04-30")}));
  // The class-level fees answer is empty: the fund-level one is used.
  bench_.proxy.on("GET", BASE + "factsheet/fees", [](const httplib::Request& request, httplib::Response& response) {
    Json items = Json::array();
    if (!request.has_param("fund_class_name")) {
      items = Json::array({fee("Management Fee", 1.0, "2024-03-01", "2024-03-31"),
                           fee("Management Fee", 1.1, "2024-04-01", "2024-04-30")});
    }
    response.set_content(dump_json(Json{{"items", items}}), "application/json");
  });
  // Both rows end on 2024-04-30, so the later start decides: 2024-01-01 beats 2023-01-01 and std
  // is 12.0.
  serve("factsheet/statistics", Json::array({Json{{"std", 12.0}, {"start_date", "2024-01-01"}, {"end_date", "2024-04-30"}},
                                              Json{{"std", 11.0}, {"start_date", "2023-01-01"}, {"end_date", "2024-04-30"}}}));
  serve("factsheet/top5-holdings",
        Json::array({Json{{"asset_seq", 1}, {"asset_name", "ธนาคาร"}, {"asset_ratio", 9.5}, {"end_date", "2024-04-30"}}}));
  // The greatest period, 202404, keeps its two rows. The 202403 row and the one without a period
  // are dropped.
  serve("outstanding/portfolio", Json::array({Json{{"period", 202403}, {"name", "old"}}, Json{{"period", 202404}, {"name", "a"}},
                                              Json{{"period", 202404}, {"name", "b"}}, Json{{"name", "no period"}}}));
  auto& provider = bench_.service<FactsheetProvider>();
  Json sheet = provider.fetch_factsheet("M0001", std::string("A (acc)"));

  EXPECT_EQ(sheet["proj_id"], "M0001");
  EXPECT_EQ(sheet["fund_class_name"], "A (acc)");
  // The sheet carries fees twice: "fees" holds the latest period only, "fees_all" both months.
  ASSERT_EQ(sheet["fees"].size(), 1u);
  EXPECT_EQ(sheet["fees"][0]["end_date"], "2024-04-30");
  EXPECT_EQ(sheet["fees_all"].size(), 2u);
  EXPECT_EQ(sheet["statistics"]["std"], 12.0) << "the greatest (end, start) pair";
  // Nothing was served for these two sections. A single-object section then becomes null and a
  // list section an empty array, so readers find the key either way.
  EXPECT_EQ(sheet["dividend_policy"], nullptr);
  EXPECT_EQ(sheet["performance"], Json::array());
  EXPECT_EQ(sheet["top5_holdings"][0]["asset_name"], "ธนาคาร");
  EXPECT_EQ(sheet["outstanding_portfolio"].size(), 2u);
  // The first 17 characters stop before the seconds, which depend on how long the throttle held
  // the requests.
  EXPECT_EQ(sheet["fetched_at"].get<std::string>().substr(0, 17), "2026-05-21T02:30:") << "UTC, after the throttled requests";
  EXPECT_EQ(bench_.proxy.count(BASE + "factsheet/fees"), 2);
  EXPECT_EQ(bench_.proxy.count(BASE + "factsheet/asset-allocation"), 1);
  // fees, performance and dividend policy fall back to the fund level; statistics answered
  // for the class; the three fund-level sections are asked once.
  EXPECT_EQ(bench_.proxy.total(), 2 + 2 + 1 + 2 + 3);
  // The class-level question comes first; the fund-level one is only the fallback.
  auto first_fees = bench_.proxy.requests().front();
  EXPECT_EQ(first_fees.params.find("fund_class_name")->second, "A (acc)");

  auto file = read_file(bench_.app->current_data_dir() / "sec_factsheet_cache.json");
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("\n  \"M0001\": {"), std::string::npos) << "2-space indentation";
  EXPECT_NE(file->find("ธนาคาร"), std::string::npos);

  int calls = bench_.proxy.total();
  // At 6 days and 23 hours the age is still 6 whole days, so the entry is served. The extra hour
  // below makes it 7.
  bench_.clock->advance(std::chrono::hours(6 * 24 + 23));
  // Asking for class B returns the sheet fetched for class A, since entries are keyed by fund id
  // alone.
  EXPECT_EQ(provider.fetch_factsheet("M0001", std::string("B")), sheet) << "one entry per fund, any class";
  EXPECT_EQ(bench_.proxy.total(), calls);
  bench_.clock->advance(std::chrono::hours(1));
  // Without a class there is no fallback, so the seven sections cost one request apiece, against
  // ten in the first fetch.
  provider.fetch_factsheet("M0001");
  EXPECT_EQ(bench_.proxy.total(), calls + 7) << "7 whole days old: fetched again";
  provider.fetch_factsheet("M0001", std::nullopt, true);
  EXPECT_EQ(bench_.proxy.total(), calls + 14) << "forced";
}

// A fetch in which all seven requests time out still yields a complete sheet and is cached like a
// good one. The second call therefore sends nothing, even though the sections are empty.
TEST_F(Factsheets, ProxyDownStoresEmptySectionsAndServesThemForTheWeek) {
  bench_.http->set_intercept([](const HttpRequest&) { return timed_out(); });
  auto& provider = bench_.service<FactsheetProvider>();
  Json sheet = provider.fetch_factsheet("M0002");
  EXPECT_EQ(sheet["fees"], Json::array());
  EXPECT_EQ(sheet["statistics"], nullptr);
  auto sent = bench_.http->sent().size();
  EXPECT_EQ(sent, 7u);
  EXPECT_EQ(provider.fetch_factsheet("M0002"), sheet);
  EXPECT_EQ(bench_.http->sent().size(), sent);
}

TEST_F(Factsheets, RateLimitedSectionIsRetriedOnceAfterTwoSeconds) {
  int calls = 0;
  bench_.proxy.on("GET", BASE + "factsheet/fees", [&calls](const httplib::Request&, httplib::Response& response) {
    // Only the first call is refused with 429, so the fees can appear in the sheet only if the
    // same section is asked again.
    response.status = ++calls == 1 ? 429 : 200;
    response.set_content(dump_json(Json{{"items", Json::array({fee("Total Expense", 1.5, "a", "b")})}}), "application/json");
  });
  auto began = bench_.clock->steady();
  Json sheet = bench_.service<FactsheetProvider>().fetch_factsheet("M0003");
  EXPECT_EQ(sheet["fees"].size(), 1u);
  EXPECT_EQ(calls, 2);
  // 2 s pause plus the throttle's 0.35 s between the 8 starts that follow.
  EXPECT_GE(bench_.clock->steady() - began, std::chrono::milliseconds(2000 + 6 * 350));
}

TEST_F(Factsheets, UnreadableCacheFileCountsAsEmpty) {
  // The broken file must exist before the fetch, so that the provider meets it on its first read.
  // It is then replaced by a valid file that holds the new sheet.
  write_file_atomic(bench_.app->current_data_dir() / "sec_factsheet_cache.json", "{not json");
  Json sheet = bench_.service<FactsheetProvider>().fetch_factsheet("M0004");
  auto cache = parse_json(*read_file(bench_.app->current_data_dir() / "sec_factsheet_cache.json"));
  ASSERT_TRUE(cache);
  EXPECT_EQ((*cache)["M0004"], sheet);
}

}  // namespace
}  // namespace nuvra::testing

namespace nuvra::testing {
namespace {

TEST_F(Factsheets, TheFileIsReadAgainWhenItChangesOnDisk) {
  auto& provider = bench_.service<FactsheetProvider>();
  provider.fetch_factsheet("M0005");
  auto path = bench_.app->current_data_dir() / "sec_factsheet_cache.json";
  Json edited = *parse_json(*read_file(path));
  // The text replaces a null, so the file's size changes too. The edit can be noticed even if the
  // modification time looks the same.
  edited["M0005"]["dividend_policy"] = "edited elsewhere, a longer file";
  write_file_atomic(path, dump_json(edited, 2));
  auto sent = bench_.http->sent().size();
  EXPECT_EQ(provider.fetch_factsheet("M0005")["dividend_policy"], "edited elsewhere, a longer file");
  EXPECT_EQ(bench_.http->sent().size(), sent) << "answered from the file, no fetch";
  // With the file gone, the sheet loaded earlier may not be served from memory, and all seven
  // sections are requested again.
  std::filesystem::remove(path);
  provider.fetch_factsheet("M0005");
  EXPECT_EQ(bench_.http->sent().size(), sent + 7) << "a removed file is no cache";
}

}  // namespace
}  // namespace nuvra::testing
