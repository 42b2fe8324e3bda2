// Sector labels link by link, the breakdown, refresh counts, overrides, the side file,
// the look-through of fund positions, fund insights and the weighted expense ratio.
#include "analytics/policy_fixture.h"
#include "analytics/sectors_tables.h"

namespace nuvra::testing {
namespace {

// Checks how a holding gets its sector label, and how labels, fund fact sheets and market values
// lead to the breakdown, look-through, insights and expense answers. An override beats a cached
// label, and the fallback by asset type stands at the end of the chain. Overrides and cached
// labels share one file, sector_meta.json, so a breakdown request can change what later requests
// see. The tests therefore set the fake's answers before the request that needs them, count
// upstream calls to tell cached labels from fresh ones, and move the manual clock to age the
// cache.
Json position(const char* name, double ratio) {
  return Json{{"asset_seq", 1}, {"asset_name", name}, {"asset_ratio", ratio}, {"start_date", "2026-04-01"},
              {"end_date", "2026-04-30"}};
}

// The rate is null, so the expense ratio in the answers has to come from actual_value.
Json total_fee(double value) {
  return Json::array({Json{{"fee_type_desc", "Total Fee and Expense"}, {"actual_value", value}, {"rate", nullptr},
                           {"start_date", "2026-04-01"}, {"end_date", "2026-04-30"}}});
}

class SectorTest : public PolicyAnalyticsTest {
 protected:
  // An id that is not in the breakdown gives null JSON, so the caller's comparison fails and not
  // the helper.
  Json holding_line(const Json& breakdown, std::int64_t id) {
    for (const auto& line : breakdown["holdings"]) {
      if (line["holding_id"] == id) return line;
    }
    return nullptr;
  }
  // Each call requests a new breakdown, which may itself ask upstream and write the cache. To
  // check several labels from one answer, use holding_line on a stored breakdown.
  Json label_of(std::int64_t id) {
    Json line = holding_line(get_json("/api/portfolio/sectors"), id);
    return Json{{"sector", line["sector"]}, {"source", line["source"]}};
  }
  // A missing or unparsable file counts as an empty object, so the result is then null.
  Json symbol_cache() { return parse_json(read_side_file("sector_meta.json")).value_or(Json::object())["symbol_cache"]; }
  int yahoo_profile_calls(const std::string& ticker) {
    return market.upstream().count(MarketFake::quote_summary_path(ticker));
  }
};

TEST(SectorTables, PositionsMatchCompaniesBySubstringThenNamePatterns) {
  struct Case {
    const char* name;
    const char* sector;
    const char* source;
  };
  // Company names are tried before the patterns, and a name that matches neither gives an empty
  // sector with the source "unknown". The upper-case row shows that letter case does not matter.
  const std::vector<Case> cases = {
      {"  APPLE INC ", "Technology", "company_map"},
      {"Alphabet Inc Class A", "Communication Services", "company_map"},
      {"Abbott Laboratories", "Industrials", "company_map"},  // the key "abb" occurs in it
      {"iShares Global Tech ETF", "Technology", "fund_pattern"},  // pattern 1 before "global"
      {"SPDR S&P 500 ETF Trust", "US Broad", "fund_pattern"},
      {"Thai Government Bond 2030", "Fixed Income", "fund_pattern"},
      {"Global X Data Center REITs", "Real Estate", "fund_pattern"},
      {"AI Revolution Fund", "Technology", "fund_pattern"},
      {"Quality Growth Fund", "Global Quality", "fund_pattern"},
      {"บริษัท ปตท. จำกัด", "", "unknown"},
  };
  for (const auto& test_case : cases) {
    auto found = classify_position(test_case.name);
    EXPECT_EQ(found.sector, test_case.sector) << test_case.name;
    EXPECT_EQ(found.source, test_case.source) << test_case.name;
  }
  // The word that would match comes after 100,000 other characters, beyond the part that is looked
  // at.
  EXPECT_EQ(classify_position(std::string(100000, 'x') + " technology").source, "unknown") << "long names are cut";
  EXPECT_EQ(fallback_sector("crypto"), "Unknown");
  EXPECT_EQ(fallback_sector("thai_bond"), "Thai Bonds");
}

TEST_F(SectorTest, TheFullChainLinkByLink) {
  std::int64_t spy = us_share("SPY", 10, 500);
  std::int64_t apple = us_share("AAPL", 10, 200);
  std::int64_t index_fund = us_share("VOO", 1, 400);
  std::int64_t failing = us_share("MSFT", 1, 400);
  std::int64_t tech_fund = fund("TECHX", "P-TECH", 1000);
  std::int64_t income_fund = fund("B-INCOME", "P-INC", 1000);
  std::int64_t other_fund = fund("OTHERX", "P-OTH", 1000);
  std::int64_t saving = cash("SAVE", 1000);
  // These answers decide where each US share leaves the chain. AAPL has a sector; VOO has none but
  // does have a fund category; MSFT gets a server error, so it drops to the fallback.
  market.quote_summary("AAPL", {{"assetProfile", {{"sector", "Technology"}}}});
  market.quote_summary("VOO", {{"assetProfile", {{"longBusinessSummary", "x"}}}, {"fundProfile", {{"categoryName", "Large Blend With A Very Long Category Name"}}}});
  market.quote_summary_status("MSFT", 500);
  // NVIDIA and Microsoft make 40 + 30 = 70 percent Technology with 30 percent unknown, which is
  // enough for the look-through to name a sector.
  market.factsheet("P-TECH", "factsheet/top5-holdings",
                   Json::array({position("NVIDIA Corp", 40), position("Microsoft", 30), position("Unknown A", 30)}));
  // 55 % known: too little for the look-through; the Thai fund table, then the fallback.
  Json weak = Json::array({position("NVIDIA Corp", 30), position("Apple Inc", 25), position("Unknown B", 45)});
  market.factsheet("P-INC", "factsheet/top5-holdings", weak);
  market.factsheet("P-OTH", "factsheet/top5-holdings", weak);

  Json breakdown = get_json("/api/portfolio/sectors");
  // All labels are read from the one breakdown above, so checking them causes no further upstream
  // calls.
  auto label = [&](std::int64_t id) {
    Json line = holding_line(breakdown, id);
    return std::make_pair(line["sector"].get<std::string>(), line["source"].get<std::string>());
  };
  EXPECT_EQ(label(spy), std::make_pair(std::string("US Broad"), std::string("special_etf")));
  EXPECT_EQ(label(apple), std::make_pair(std::string("Technology"), std::string("yahoo_finance")));
  // Without a sector the label is built from the category, cut to its first 30 characters.
  EXPECT_EQ(label(index_fund), std::make_pair(std::string("ETF · Large Blend With A Very Long C"), std::string("yahoo_finance")));
  EXPECT_EQ(label(failing), std::make_pair(std::string("US Equity · Other"), std::string("fallback")));
  EXPECT_EQ(label(tech_fund), std::make_pair(std::string("Technology"), std::string("lookthrough")));
  EXPECT_EQ(label(income_fund), std::make_pair(std::string("Income/Hybrid"), std::string("thai_mf_default")));
  EXPECT_EQ(label(other_fund), std::make_pair(std::string("MF · Other"), std::string("fallback")));
  EXPECT_EQ(label(saving), std::make_pair(std::string("Cash"), std::string("fallback")));

  // Labels with the source "fallback" stay out of the cache. If MSFT's were stored, one failed
  // request would fix the general label until the entry went stale.
  Json cache = symbol_cache();
  for (const char* symbol : {"SPY", "AAPL", "VOO", "TECHX", "B-INCOME"}) EXPECT_TRUE(cache.contains(symbol)) << symbol;
  for (const char* symbol : {"MSFT", "OTHERX", "SAVE"}) EXPECT_FALSE(cache.contains(symbol)) << symbol << " is not cached";
  EXPECT_EQ(cache["TECHX"]["lookthrough_meta"]["dominant_pct"], 70.0);
  EXPECT_EQ(cache["TECHX"]["lookthrough_meta"]["unknown_pct"], 30.0);
  std::string stamp = cache["AAPL"]["fetched_at"];
  EXPECT_EQ(stamp.substr(0, 17), "2026-05-21T02:30:") << stamp;  // the throttles' waits move the manual clock
  EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00") << stamp;

  // A second breakdown answers from the cache: no new profile calls for cached shares.
  int apple_calls = yahoo_profile_calls("AAPL");
  int failing_calls = yahoo_profile_calls("MSFT");
  get_json("/api/portfolio/sectors");
  EXPECT_EQ(yahoo_profile_calls("AAPL"), apple_calls);
  EXPECT_EQ(yahoo_profile_calls("MSFT"), failing_calls + 1) << "failures are asked again";

  // 29 whole days later still fresh; at 30 the entry is stale and asked again.
  test->clock().advance(std::chrono::hours(24 * 29 + 23));
  get_json("/api/portfolio/sectors");
  EXPECT_EQ(yahoo_profile_calls("AAPL"), apple_calls);
  test->clock().advance(std::chrono::hours(1));
  // The fake's answer changes before the request, so a label still taken from the cache would show
  // up as "Technology".
  market.quote_summary("AAPL", {{"assetProfile", {{"sector", "Consumer Electronics"}}}});
  EXPECT_EQ(label_of(apple), (Json{{"sector", "Consumer Electronics"}, {"source", "yahoo_finance"}}));
}

TEST_F(SectorTest, AnOverrideWinsAndItsRemovalFallsBackToTheChain) {
  std::int64_t apple = us_share("AAPL", 10, 200);
  market.quote_summary("AAPL", {{"assetProfile", {{"sector", "Technology"}}}});
  EXPECT_EQ(label_of(apple)["source"], "yahoo_finance");
  // The spaces around the label are trimmed before it is stored, and the reply shows the stored
  // form.
  EXPECT_EQ(put_json("/api/portfolio/sectors/" + std::to_string(apple), {{"sector", "  ของฉัน  "}}),
            (Json{{"holding_id", apple}, {"sector", "ของฉัน"}}));
  EXPECT_EQ(label_of(apple), (Json{{"sector", "ของฉัน"}, {"source", "override"}})) << "even over a fresh cache entry";
  // A removal answers with the label it took away. Repeating it succeeds as well and answers null,
  // so a client need not know whether an override exists.
  EXPECT_EQ(delete_json("/api/portfolio/sectors/" + std::to_string(apple)), (Json{{"holding_id", apple}, {"removed", "ของฉัน"}}));
  EXPECT_EQ(delete_json("/api/portfolio/sectors/" + std::to_string(apple)), (Json{{"holding_id", apple}, {"removed", nullptr}}));
  EXPECT_EQ(label_of(apple), (Json{{"sector", "Technology"}, {"source", "yahoo_finance"}}));

  std::string path = "/api/portfolio/sectors/" + std::to_string(apple);
  // An empty, non-text or missing sector is refused with 400, whereas a label that is too long
  // gets 422 and a different code.
  EXPECT_EQ(send("PUT", path, R"({"sector":""})", 400)["detail"], "sector required");
  EXPECT_EQ(send("PUT", path, R"({"sector":12})", 400)["code"], "sector_required");
  EXPECT_EQ(send("PUT", path, R"({})", 400)["detail"], "sector required");
  EXPECT_EQ(send("PUT", path, dump_json(Json{{"sector", std::string(101, 'a')}}), 422)["code"], "validation_failed");
  // This Thai letter takes three bytes in UTF-8, so the label is 300 bytes long. Its acceptance
  // next to the refusal of 101 Latin letters shows that the limit of 100 counts characters, not
  // bytes.
  std::string hundred_thai;
  for (int i = 0; i < 100; ++i) hundred_thai += "ก";
  put_json(path, {{"sector", hundred_thai}});
  // The body is valid here, so the 404 comes from the unknown holding id.
  send("PUT", "/api/portfolio/sectors/999", R"({"sector":"X"})", 404);
}

TEST_F(SectorTest, ADeletedHoldingTakesItsOverrideAlong) {
  std::int64_t first = cash("OLD", 1000);
  put_json("/api/portfolio/sectors/" + std::to_string(first), {{"sector", "Emergency fund"}});
  delete_json("/api/portfolio/holdings/" + std::to_string(first), 204);
  // The parse result is dereferenced without a check, which relies on the PUT above having written
  // the file. The whole override map must be empty, so an entry left with a null value would fail
  // too.
  Json meta = *parse_json(read_side_file("sector_meta.json"));
  EXPECT_EQ(meta["holding_override"], Json::object());
}

TEST_F(SectorTest, RefreshCountsAndACorruptFileKeptAside) {
  std::int64_t mine = us_share("MINE", 1, 10);
  us_share("SPY", 1, 10);
  us_share("AAPL", 1, 10);
  us_share("MSFT", 1, 10);
  fund("B-INCOME", "P-INC", 10);
  fund("OTHERX", "P-OTH", 10);
  cash("SAVE", 10);
  put_json("/api/portfolio/sectors/" + std::to_string(mine), {{"sector", "Mine"}});
  market.quote_summary("AAPL", {{"assetProfile", {{"sector", "Technology"}}}});
  market.quote_summary_status("MSFT", 500);
  // AAPL is the one holding that gets a new label: MINE has an override, SPY needs no profile and
  // MSFT's request fails. The two counts add up to six for seven holdings, so they do not cover
  // the whole portfolio.
  EXPECT_EQ(post_json("/api/portfolio/sectors/refresh", Json::object()), (Json{{"refreshed", 1}, {"skipped", 5}}));
  EXPECT_EQ(symbol_cache()["AAPL"]["sector"], "Technology");
  // An override also spares the upstream request, because its label would not be used.
  EXPECT_EQ(yahoo_profile_calls("MINE"), 0);

  // Overrides are kept in this same file, so MINE loses its own label as well. The fake has no
  // profile for it, which leaves the fallback. Unlike the policy GET, this GET can write, since it
  // stores the labels it finds.
  write_side_file("sector_meta.json", "not json");
  Json breakdown = get_json("/api/portfolio/sectors");
  EXPECT_EQ(holding_line(breakdown, mine)["sector"], "US Equity · Other") << "the unreadable file reads as empty";
  EXPECT_EQ(corrupt_copies("sector_meta.json"), 1) << "the new labels' write kept the old file aside";
  EXPECT_TRUE(symbol_cache().contains("SPY"));
}

TEST_F(SectorTest, TheBreakdownSumsBySectorAndWarnsAboveThirtyPercentOfEquities) {
  // The rate is known before the first recompute: a failed look-up would be remembered
  // for a minute and the US share valued at the fallback rate.
  market.quote("USDTHB=X", 36.0);
  // With no holdings the totals are zero and both top sectors are null; no percentage is formed
  // from the zero total.
  EXPECT_EQ(get_json("/api/portfolio/sectors"),
            (Json{{"total_thb", 0.0}, {"equity_total_thb", 0.0}, {"by_sector", Json::array()},
                  {"by_sector_equity", Json::array()}, {"top_sector", nullptr}, {"top_equity_sector", nullptr},
                  {"holdings", Json::array()}, {"concentration_warning", false}}));
  // Cash is 60,000 of 80,000 baht, or 75 percent, yet there is no warning, because neither cash
  // nor bonds belong to the equity base.
  cash("SAVE", 60000);
  bond("GB", 20000);
  Json no_equity = get_json("/api/portfolio/sectors");
  EXPECT_EQ(no_equity["concentration_warning"], false);
  EXPECT_EQ(no_equity["top_equity_sector"], nullptr);
  EXPECT_EQ(no_equity["top_sector"], "Cash");

  us_share("QQQ", 5, 100);  // 18,000 baht
  fund("OTHERX", "P-OTH", 200);  // 2,000 baht
  // The total is 60,000 + 20,000 + 18,000 + 2,000 = 100,000 baht, of which 20,000 is equity, funds
  // included. Technology is 90 percent of equity but just 18 percent of the portfolio, so the
  // warning can only come from the equity share.
  Json breakdown = get_json("/api/portfolio/sectors");
  EXPECT_EQ(breakdown["total_thb"], 100000.0);
  EXPECT_EQ(breakdown["equity_total_thb"], 20000.0);
  EXPECT_EQ(breakdown["by_sector"][0], (Json{{"sector", "Cash"}, {"value_thb", 60000.0}, {"pct_portfolio", 60.0}}));
  EXPECT_EQ(breakdown["by_sector_equity"],
            (Json::array({Json{{"sector", "Technology"}, {"value_thb", 18000.0}, {"pct_equity", 90.0}, {"pct_portfolio", 18.0}},
                          Json{{"sector", "MF · Other"}, {"value_thb", 2000.0}, {"pct_equity", 10.0}, {"pct_portfolio", 2.0}}})));
  EXPECT_EQ(breakdown["top_equity_sector"], "Technology");
  EXPECT_EQ(breakdown["concentration_warning"], true);
  EXPECT_EQ(breakdown["holdings"][0]["symbol"], "SAVE") << "largest value first";
  // The second line is the bond at 20,000 baht, just ahead of QQQ at 18,000.
  EXPECT_EQ(breakdown["holdings"][1]["pct_portfolio"], 20.0);
}

TEST_F(SectorTest, LookThroughAnswersAndRefusals) {
  std::int64_t tech = fund("TECHX", "P-TECH", 100);
  std::int64_t empty = fund("EMPTY", "P-EMPTY", 100);
  std::int64_t saving = cash("SAVE", 10);
  // The five ratios add up to 50 percent of the fund, and the shares are taken of that covered
  // part. Technology has 20 + 10.5 = 30.5, which is 30.5 ÷ 50 = 61 percent of the top five.
  market.factsheet("P-TECH", "factsheet/top5-holdings",
                   Json::array({position("NVIDIA Corp", 20), position("Microsoft", 10.5), position("Tesla Inc", 9.5),
                                position("Thai Bond Fund", 5), position("Mystery Holdings", 5)}));
  Json look = get_json("/api/portfolio/funds/" + std::to_string(tech) + "/lookthrough");
  EXPECT_EQ(look["top5_covered_pct"], 50.0);
  EXPECT_EQ(look["sectors"][0], (Json{{"sector", "Technology"}, {"pct_of_top5", 61.0}, {"abs_ratio", 30.5}}));
  EXPECT_EQ(look["sectors"][1]["sector"], "Consumer Cyclical");
  EXPECT_EQ(look["sectors"][2]["sector"], "Fixed Income");
  EXPECT_EQ(look["dominant_sector"], "Technology");
  EXPECT_EQ(look["dominant_pct_of_top5"], 61.0);
  // The one unmatched position has 5 of the 50 covered points, or 10 percent. It keeps its line in
  // the details, with a null sector.
  EXPECT_EQ(look["unknown_pct_of_top5"], 10.0);
  EXPECT_EQ(look["details"][4], (Json{{"name", "Mystery Holdings"}, {"ratio_pct", 5.0}, {"sector", nullptr}, {"source", "unknown"}}));
  EXPECT_EQ(look["available"], true);

  // A fund without position rows is not an error: the figures are zero and available is false. The
  // whole object is compared, so the details key must be absent here.
  EXPECT_EQ(get_json("/api/portfolio/funds/" + std::to_string(empty) + "/lookthrough"),
            (Json{{"proj_id", "P-EMPTY"}, {"top5_covered_pct", 0}, {"sectors", Json::array()}, {"dominant_sector", nullptr},
                  {"dominant_pct_of_top5", 0}, {"unknown_pct_of_top5", 0}, {"available", false}}));
  // A holding that exists but has no proj_id gives 400, and an id that does not exist gives 404.
  EXPECT_EQ(get_json("/api/portfolio/funds/" + std::to_string(saving) + "/lookthrough", 400)["detail"],
            "no proj_id (not a Thai MF)");
  EXPECT_EQ(get_json("/api/portfolio/funds/999/lookthrough", 404)["detail"], "holding not found");
}

TEST_F(SectorTest, InsightsAndTheValueWeightedExpenseRatio) {
  fund("CHEAP", "P-CHEAP", 3000);   // 30,000 baht at 0.5 %
  fund("DEAR", "P-DEAR", 1000);     // 10,000 baht at 2.0 %
  fund("NOFEES", "P-NONE", 1000);   // 10,000 baht, no fee rows
  cash("SAVE", 5000);
  market.factsheet("P-CHEAP", "factsheet/fees", total_fee(0.5));
  market.factsheet("P-DEAR", "factsheet/fees", total_fee(2.0));
  market.factsheet("P-DEAR", "factsheet/top5-holdings", Json::array({position("Apple Inc", 12.5)}));
  // The performance value is text in the fact sheet and is passed on as text, unlike the ratios
  // and fees, which are numbers.
  market.factsheet("P-DEAR", "factsheet/performance",
                   Json::array({Json{{"performance_type_desc", "ผลตอบแทนกองทุนรวม"}, {"reference_period", "1 year"},
                                     {"performance_value", "7.5"}, {"end_date", "2026-04-30"}}}));
  market.factsheet("P-DEAR", "factsheet/dividend-policy",
                   Json::array({Json{{"dividend_policy", "จ่าย"}, {"end_date", "2026-04-30"}}}));

  Json insights = get_json("/api/portfolio/funds/insights");
  // The cash holding is left out of the count. The funds stand in the order they were created, so
  // index 1 is DEAR and index 2 is NOFEES.
  EXPECT_EQ(insights["count"], 3);
  const Json& dear = insights["funds"][1];
  EXPECT_EQ(dear["symbol"], "DEAR");
  EXPECT_EQ(dear["proj_id"], "P-DEAR");
  EXPECT_EQ(dear["fund_class_name"], "A");
  EXPECT_EQ(dear["ter_pct"], 2.0);
  EXPECT_EQ(dear["fees_as_of"], "2026-04-30");
  EXPECT_EQ(dear["top5"], (Json::array({Json{{"rank", 1}, {"name", "Apple Inc"}, {"ratio_pct", 12.5}}})));
  EXPECT_EQ(dear["performance"], (Json::array({Json{{"type", "ผลตอบแทนกองทุนรวม"}, {"period", "1 year"}, {"value", "7.5"}}})));
  EXPECT_EQ(dear["dividend_policy"], "จ่าย");
  // A fund without fee rows reports null, which keeps "not known" apart from a ratio of zero.
  EXPECT_EQ(insights["funds"][2]["ter_pct"], nullptr);

  Json ter = get_json("/api/portfolio/funds/ter");
  // NOFEES adds nothing to the fee sum of 150 + 200 = 350 baht, but its 10,000 baht stay in the
  // divisor. Over the 40,000 baht with known fees the ratio would be 0.875 and not 0.7.
  EXPECT_EQ(ter["mf_total_thb"], 50000.0);
  EXPECT_EQ(ter["weighted_ter_pct"], 0.7) << "(30,000 × 0.5 + 10,000 × 2.0) ÷ 50,000";
  // The yearly figure is 0.7 percent of 50,000 baht, and the ten-year figure is ten times that,
  // without compounding.
  EXPECT_EQ(ter["annual_fee_drag_thb"], 350.0);
  EXPECT_EQ(ter["ten_year_drag_thb"], 3500.0);
  EXPECT_EQ(ter["funds_with_ter_data"], 2);
  EXPECT_EQ(ter["funds_total"], 3);
  // DEAR stands before CHEAP although CHEAP is worth three times as much, so the list is not
  // ordered by value. The fund without a ratio comes last, and its fee is null instead of zero.
  EXPECT_EQ(ter["per_fund"][0], (Json{{"symbol", "DEAR"}, {"mv_thb", 10000.0}, {"ter_pct", 2.0}, {"annual_fee_thb", 200.0}}));
  EXPECT_EQ(ter["per_fund"][2]["annual_fee_thb"], nullptr);
}

}  // namespace
}  // namespace nuvra::testing
