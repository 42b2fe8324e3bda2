// A payload mirror left on disk after the database changed (its delete failed, or an old
// copy came back) is never served: not by the running program, not after a restart. (A
// mirror of an unchanged database is still served after a restart: PortfolioRestart.)
#include "core/files.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

TEST(StaleMirror, AMirrorFromBeforeAWriteIsNeverServed) {
  MarketFake market;
  TempDir folder;
  std::int64_t id = 0;
  std::string old_mirror;
  {
    TestApp first(market_options(market, folder.path()));
    auto created = first.post("/api/portfolio/holdings",
                              Json{{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "C"}, {"quantity", 100}});
    id = body_of(created)["id"];
    ASSERT_EQ(body_of(first.get("/api/portfolio/summary"))["summary"]["total_market_value_thb"], 100.0);
    fs::path mirror = first.app().service<PortfolioCache>().mirror_path();
    old_mirror = *read_file(mirror);

    auto buy = first.post("/api/portfolio/holdings/" + std::to_string(id) + "/buy",
                          Json{{"order_date", "2026-05-20"}, {"units", 50}, {"amount_native", 50}, {"nav_used", 1}});
    ASSERT_EQ(buy->status, 200) << buy->body;
    write_file_atomic(mirror, old_mirror);  // as if its delete had failed
    EXPECT_EQ(body_of(first.get("/api/portfolio/summary"))["summary"]["total_market_value_thb"], 150.0);

    first.app().service<PortfolioCache>().invalidate_holdings_cache();
    write_file_atomic(mirror, old_mirror);
  }
  TestApp second(market_options(market, folder.path()));
  EXPECT_EQ(body_of(second.get("/api/portfolio/summary"))["summary"]["total_market_value_thb"], 150.0);
}

}  // namespace
}  // namespace nuvra::testing
