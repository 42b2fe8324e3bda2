/*
 * Checks how FundMasterSeeder fills the fund_master table from paged profiles and how the fund
 * search reads it. A walk follows next_cursor from page to page, upserts rows as it goes and marks
 * completion when it reaches the end, so an interrupted walk is repeated at a later start and a
 * finished one is not. The seed can run in the background, and the search reply carries a seeding
 * flag meanwhile. Tests that need a finished register call join first; those that watch the flag
 * hold the proxy's answer back with a promise.
 */
#include <gtest/gtest.h>

#include <future>

#include "providers/fund_master.h"
#include "providers/provider_test_harness.h"

namespace nuvra::testing {
namespace {

const char* const MASTER_PROFILES_PATH = "/sec/v2/fund/general-info/profiles";

// An empty name_en becomes the abbreviation plus " Fund". The search tests rely on this: "fund"
// matches the rows with the default name but not P3, which is given its own.
Json profile(const std::string& proj_id, const std::string& abbr, const std::string& fund_class,
             const std::string& status = "Registered", const std::string& name_en = "") {
  return Json{{"proj_id", proj_id},         {"proj_abbr_name", abbr},
              {"proj_name_th", "กองทุน " + abbr}, {"proj_name_en", name_en.empty() ? abbr + " Fund" : name_en},
              {"fund_class_name", fund_class}, {"fund_status", status},
              {"comp_name_en", "KAsset"},       {"comp_name_th", "กสิกรไทย"},
              {"policy_desc", "equity"},        {"fund_class_isin_code", "TH" + proj_id}};
}

// Pages of profiles keyed by cursor ("" for the first page); each page points at the next.
void serve_pages(FakeUpstream& proxy, std::vector<Json> pages) {
  // The handler keeps its own copy of the pages, because it is called after this function has
  // returned.
  proxy.on("GET", MASTER_PROFILES_PATH, [pages](const httplib::Request& request, httplib::Response& response) {
    std::size_t index = request.has_param("next_cursor") ? std::stoul(request.get_param_value("next_cursor")) : 0;
    if (index >= pages.size()) {
      response.status = 500;
      return;
    }
    Json body{{"items", pages[index]}};
    // The last page carries an empty cursor, which ends the walk. With two pages, the first points
    // at "1" and the second at "".
    body["next_cursor"] = index + 1 < pages.size() ? Json(std::to_string(index + 1)) : Json("");
    response.set_content(dump_json(body), "application/json");
  });
}

std::vector<std::string> rows_in_order(App& app) {
  Session session = app.db().session();
  // Ordering by rowid shows the order of insertion. A row updated in place keeps its rowid, while
  // one deleted and inserted again would normally move to the end.
  auto statement = session.prepare("SELECT proj_id, fund_class_name FROM fund_master ORDER BY rowid");
  std::vector<std::string> rows;
  while (statement.step()) rows.push_back(statement.get_text("proj_id") + ":" + statement.get_text("fund_class_name"));
  return rows;
}

TEST(FundMasterSeed, UpsertsEveryProfileLastClassWinsAndMarksCompletion) {
  ProviderHarness bench;
  ensure_provider_tables(*bench.app);
  Json page_one = Json::array();
  for (int index = 0; index < 150; ++index) {
    std::string number = std::to_string(index);
    page_one.push_back(profile(std::string("P").append(number), std::string("F").append(number), "A"));
  }
  // An entry without proj_id has no key to be stored under. It must be skipped without stopping
  // the page or adding to the count.
  page_one.push_back(Json{{"proj_abbr_name", "no id"}});
  serve_pages(bench.proxy, {page_one, Json::array({profile("P1", "F1", "B"), profile("P900", "LAST", "A")})});
  auto& seeder = bench.service<FundMasterSeeder>();
  EXPECT_FALSE(seeder.seed_completed());
  // The result counts profiles written, not rows: 150 from the first page plus 2 from the second.
  // P1 occurs on both pages, so the table ends up with 151 rows.
  EXPECT_EQ(seeder.run(), 152);
  EXPECT_FALSE(seeder.is_seeding());
  EXPECT_TRUE(seeder.seed_completed());
  auto rows = rows_in_order(*bench.app);
  ASSERT_EQ(rows.size(), 151u);
  EXPECT_EQ(rows[1], "P1:B") << "the later class wins and the row keeps its place";
  EXPECT_EQ(rows.back(), "P900:A");

  Session session = bench.app->db().session();
  auto statement = session.prepare("SELECT * FROM fund_master WHERE proj_id = 'P2'");
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.get_text("isin_code"), "THP2");
  EXPECT_EQ(statement.get_text("comp_name_th"), "กสิกรไทย");
  // The stamp comes from the manual clock, which nothing has moved here, so it can be compared
  // down to the microsecond.
  EXPECT_EQ(statement.get_text("last_refreshed_at"), "2026-05-21 02:30:00.000000");
}

TEST(FundMasterSeed, WalkCutShortByTheNetworkResumesAtTheNextStart) {
  // The directory outlives the three harnesses below, which stand for three runs of the program on
  // the same data. Each block closes its harness before the next one opens the directory.
  TempDir shared;
  auto data_dir = shared.path() / "data";
  Json page_one = Json::array({profile("P1", "K-USA-A(A)", "A"), profile("P2", "SCBS&P500", "A")});
  Json page_two = Json::array({profile("P3", "TMB50", "A"), profile("P1", "K-USA-A(A)", "B")});
  {
    ProviderHarness first(data_dir);
    ensure_provider_tables(*first.app);
    serve_pages(first.proxy, {page_one, page_two});
    first.http->set_intercept([](const HttpRequest& request) -> std::optional<HttpResponse> {
      // Only requests with a cursor time out. The first page gets through to the proxy, so the
      // walk breaks after P1 and P2 have been stored.
      for (const auto& [key, value] : request.query) {
        if (key == "next_cursor") return timed_out();
      }
      return std::nullopt;
    });
    auto& seeder = first.service<FundMasterSeeder>();
    EXPECT_THROW(seeder.run(), std::exception);
    EXPECT_FALSE(seeder.is_seeding());
    EXPECT_FALSE(seeder.seed_completed());
    EXPECT_EQ(rows_in_order(*first.app), (std::vector<std::string>{"P1:A", "P2:A"})) << "rows written so far stay";
  }
  {
    ProviderHarness second(data_dir);
    serve_pages(second.proxy, {page_one, page_two});
    auto& seeder = second.service<FundMasterSeeder>();
    // The new start walks from the first page again, not from the lost cursor, hence two requests.
    // Repeating page one does no harm because rows are upserted, and P1 ends with class B from
    // page two.
    seeder.start_background_seed_if_needed();
    seeder.join();
    EXPECT_TRUE(seeder.seed_completed());
    EXPECT_EQ(rows_in_order(*second.app), (std::vector<std::string>{"P1:B", "P2:A", "P3:A"}));
    EXPECT_EQ(second.proxy.count(MASTER_PROFILES_PATH), 2);
  }
  {
    // This proxy has no pages to serve; the completion mark from the second run must prevent any
    // request.
    ProviderHarness third(data_dir);
    auto& seeder = third.service<FundMasterSeeder>();
    seeder.start_background_seed_if_needed();
    seeder.join();
    EXPECT_EQ(third.proxy.total(), 0) << "a complete register is not walked again";
  }
}

TEST(FundMasterSeed, FlagIsUpFromTheMomentTheBackgroundSeedStarts) {
  ProviderHarness bench;
  ensure_provider_tables(*bench.app);
  std::promise<void> release;
  // A shared future can be copied into the handler, and the handler may wait on it more than once.
  std::shared_future<void> released = release.get_future().share();
  bench.proxy.on("GET", MASTER_PROFILES_PATH, [released](const httplib::Request&, httplib::Response& response) {
    // The seed cannot finish before the test releases it, so the check of the flag does not depend
    // on thread timing. The release must come before join, or join would wait for ever.
    released.wait();
    response.set_content(dump_json(Json{{"items", Json::array({profile("P1", "K-USA-A(A)", "A")})}}), "application/json");
  });
  auto& seeder = bench.service<FundMasterSeeder>();
  seeder.start_background_seed_if_needed();
  EXPECT_TRUE(seeder.is_seeding()) << "a search right after start-up must already see the seeding";
  release.set_value();
  seeder.join();
  EXPECT_FALSE(seeder.is_seeding());
  ASSERT_TRUE(seeder.seed_completed());

  seeder.start_background_seed_if_needed();
  EXPECT_FALSE(seeder.is_seeding()) << "a complete register is never reported as seeding";
  seeder.join();
  EXPECT_EQ(bench.proxy.count(MASTER_PROFILES_PATH), 1);
}

TEST(FundMasterSeed, StartUpSeedsInTheBackgroundWhileSearchesSayso) {
  // Declared before the app so that it is destroyed after it: the background seed may still be
  // talking to the proxy while the app shuts down.
  FakeUpstream proxy;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  proxy.on("GET", MASTER_PROFILES_PATH, [released](const httplib::Request&, httplib::Response& response) {
    released.wait();
    response.set_content(dump_json(Json{{"items", Json::array({profile("P1", "K-USA-A(A)", "A")})}}), "application/json");
  });
  TestAppOptions options;
  options.environment = {{"MARKET_DATA_PROXY_URL", proxy.url()}};
  TestApp test(options);
  // The page is still held back at this point, so the app must have started without waiting for
  // the seed.
  auto during = body_of(test.get("/api/portfolio/fund-search?q=k-usa"));
  EXPECT_EQ(during, (Json{{"results", Json::array()}, {"seeding", true}}));
  release.set_value();
  test.app().service<FundMasterSeeder>().join();
  auto after = body_of(test.get("/api/portfolio/fund-search?q=k-usa"));
  EXPECT_EQ(after["seeding"], false);
  ASSERT_EQ(after["results"].size(), 1u);
  // The whole object is compared, so a field added to or dropped from the search result fails
  // here. The ISIN and the Thai company name are stored but not returned.
  EXPECT_EQ(after["results"][0], (Json{{"proj_id", "P1"},
                                       {"proj_abbr_name", "K-USA-A(A)"},
                                       {"fund_class_name", "A"},
                                       {"proj_name_th", "กองทุน K-USA-A(A)"},
                                       {"proj_name_en", "K-USA-A(A) Fund"},
                                       {"comp_name_en", "KAsset"},
                                       {"fund_status", "Registered"}}));
}

class FundSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_pages(proxy_, {Json::array({profile("P1", "K-USA-A(A)", "A"), profile("P2", "OLD-FUND", "A", "Liquidated"),
                                      profile("P3", "SCB100", "A", "Registered", "SCB 100% Equity"),
                                      profile("P4", "TMB_50", "A"), profile("P5", "K-USA2", "ชนิดสะสม")})});
    TestAppOptions options;
    options.environment = {{"MARKET_DATA_PROXY_URL", proxy_.url()}};
    test_ = std::make_unique<TestApp>(options);
    // Without the join a search could run against a half-filled table.
    test_->app().service<FundMasterSeeder>().join();
  }
  std::vector<std::string> found(const std::string& query) {
    auto reply = test_->get("/api/portfolio/fund-search?" + query);
    Json body = body_of(reply);
    std::vector<std::string> ids;
    for (const auto& row : body["results"]) ids.push_back(row["proj_id"]);
    return ids;
  }
  FakeUpstream proxy_;
  std::unique_ptr<TestApp> test_;
};

TEST_F(FundSearch, MatchesLiterallyIgnoringCaseInTableOrder) {
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  // The percent sign and the underscore must match as plain characters: as SQL LIKE wildcards they
  // would match far more than P3 and P4. Surrounding blanks are trimmed, OLD-FUND is hidden unless
  // only_active=false because it is liquidated, and the Thai query finds P5 through its class
  // name.
  for (const auto& [query, expected] : std::vector<Case>{
           {"q=k-usa", {"P1", "P5"}},
           {"q=%20%20k-usa%20", {"P1", "P5"}},
           {"q=k-usa&limit=1", {"P1"}},
           {"q=old", {}},
           {"q=old&only_active=false", {"P2"}},
           {"q=%25", {"P3"}},
           {"q=_", {"P4"}},
           {"q=%E0%B8%AA%E0%B8%B0%E0%B8%AA%E0%B8%A1", {"P5"}},  // "สะสม"
           {"q=fund&only_active=false", {"P1", "P2", "P4", "P5"}},
       }) {
    EXPECT_EQ(found(query), expected) << query;
  }
}

TEST_F(FundSearch, RefusesBadParameters) {
  // The values sit just outside the accepted ranges: limits of 0 and 51 and a query of 81
  // characters. An empty query and a missing one are refused alike.
  for (const std::string& query : std::vector<std::string>{"q=", "", "q=a&limit=0", "q=a&limit=51", "q=a&only_active=maybe",
                                                            std::string("q=").append(81, 'a')}) {
    auto reply = test_->get("/api/portfolio/fund-search?" + query);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 422) << query;
  }
}

}  // namespace
}  // namespace nuvra::testing
