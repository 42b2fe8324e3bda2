// Health score: each component at its band edges, the grade, and the order of suggestions.
#include "analytics/health.h"
#include "analytics/policy.h"
#include "analytics/policy_fixture.h"
#include "valuation/summary.h"

namespace nuvra::testing {
namespace {

// Builds positions in memory with their baht values already set, summarises them and scores the
// result, so band edges can be hit without prices or exchange rates. Five component scores add up
// to the total: drift gives at most 30, concentration and currency 20 each, liquidity and sector
// 15 each. The suggestions come in the same answer and are checked for kind, amount and order.
// Only the empty portfolio goes through the HTTP API, and the grade bands are tested by calling
// grade_of directly.
struct Position {
  const char* asset_type;
  const char* symbol;
  double value_thb;
  const char* ccy = "THB";
};

class HealthTest : public PolicyAnalyticsTest {
 protected:
  // Ids count from 1 in list order, and the sector test depends on that: its override keys "2" to
  // "5" mean the second to fifth positions. The value is in baht even where the currency is USD.
  std::vector<HoldingView> views_of(const std::vector<Position>& positions) {
    std::vector<HoldingView> views;
    std::int64_t id = 0;
    for (const auto& position : positions) {
      HoldingView view;
      view.holding.id = ++id;
      view.holding.asset_type = position.asset_type;
      view.holding.symbol = position.symbol;
      view.holding.native_ccy = position.ccy;
      view.market_value_thb = position.value_thb;
      views.push_back(view);
    }
    return views;
  }
  // The default meta has no cached sectors and no overrides, so a sector must then come from the
  // position itself.
  Json health(const std::vector<Position>& positions, const Json& ips = default_policy(),
              const Json& meta = Json{{"symbol_cache", Json::object()}, {"holding_override", Json::object()}}) {
    auto views = views_of(positions);
    SummaryInputs inputs;
    // The summary has to be built from the same views that are scored, since compute_health takes
    // both.
    Json summary = summarize_portfolio(app(), views, nullptr, inputs);
    return compute_health(app(), views, summary, ips, meta);
  }
};

// Drift with nothing to compare keeps its full 30 while the other four score 0, so the total stays
// below the 40 needed for a D.
TEST_F(HealthTest, AnEmptyPortfolioScoresThirtyWithOneZeroCurrencySuggestion) {
  Json answer = get_json("/api/portfolio/health");
  const Json& components = answer["components"];
  EXPECT_EQ(components["asset_drift"], (Json{{"score", 30}, {"status", "green"}, {"details", "no drift data"}}));
  for (const char* key : {"concentration", "currency", "liquidity", "sector"}) {
    EXPECT_EQ(components[key], (Json{{"score", 0}, {"status", "red"}, {"details", "empty portfolio"}})) << key;
  }
  EXPECT_EQ(answer["score"], 30.0);
  EXPECT_EQ(answer["max_score"], 100);
  EXPECT_EQ(answer["grade"], "F");
  EXPECT_EQ(answer["overall_status"], "red");
  // A non-baht share of zero counts as too little foreign currency, which raises the one
  // suggestion; with no portfolio value its amount is 0.
  ASSERT_EQ(answer["rebalance_suggestions"].size(), 1u);
  const Json& only = answer["rebalance_suggestions"][0];
  EXPECT_EQ(only["kind"], "currency_under");
  EXPECT_EQ(only["amount_thb"], 0.0);
  EXPECT_EQ(only["theory"], "Yale Endowment Model — Global diversification");
  EXPECT_EQ(only["macro_context"], nullptr);
}

TEST_F(HealthTest, GradeBandsFromTheTop) {
  // A lower bound belongs to the better grade and the score is not rounded first, so 84.9 stays a
  // B.
  const std::vector<std::pair<double, std::string>> cases = {
      {100, "A"}, {85, "A"}, {84.9, "B"}, {70, "B"}, {69, "C"}, {55, "C"}, {54, "D"}, {40, "D"}, {39.9, "F"}, {0, "F"}};
  for (const auto& [score, grade] : cases) EXPECT_EQ(grade_of(score), grade) << score;
}

TEST_F(HealthTest, CurrencyBandsIncludeTheirEdges) {
  struct Case {
    double non_thb;
    double score;
    const char* status;
  };
  // Bands lie on both sides of the sweet spot: 15 % and 40.01 % both score 15, while anything
  // below 10 % or above 65 % drops to 5.
  for (const auto& [non_thb, score, status] : std::vector<Case>{{20, 20, "green"},     {40, 20, "green"},
                                                                 {40.01, 15, "yellow"}, {15, 15, "yellow"},
                                                                 {65, 10, "yellow"},    {10, 10, "yellow"},
                                                                 {65.01, 5, "red"},     {9.99, 5, "red"}}) {
    // The two values always add up to 10,000 baht, so a share of 40.01 % is 4,001 baht of VT.
    Json currency = health({{"cash", "THB", (100 - non_thb) * 100}, {"us_equity", "VT", non_thb * 100, "USD"}})["components"]["currency"];
    EXPECT_EQ(currency["score"], score) << non_thb;
    EXPECT_EQ(currency["status"], status) << non_thb;
  }
  Json currency = health({{"cash", "THB", 7000}, {"us_equity", "VT", 3000, "USD"}})["components"]["currency"];
  EXPECT_EQ(currency["by_ccy"], (Json{{"THB", 70.0}, {"USD", 30.0}}));
  EXPECT_EQ(currency["details"], "non-THB 30.0% · sweet spot 20-40%");
}

TEST_F(HealthTest, LiquidityBandsIncludeTheirEdges) {
  struct Case {
    double liquid;
    double score;
    const char* status;
  };
  // Too little liquidity costs more than too much: 9.99 % falls to 5 and red, while 50.01 % keeps
  // 8 and yellow.
  for (const auto& [liquid, score, status] : std::vector<Case>{{15, 15, "green"},    {40, 15, "green"},
                                                                {14.99, 11, "yellow"}, {10, 11, "yellow"},
                                                                {50, 11, "yellow"},    {50.01, 8, "yellow"},
                                                                {9.99, 5, "red"}}) {
    // For 15 % this gives 900 of cash and 600 of bonds against 8,500 of funds, so the edge is
    // reached only if both kinds are counted.
    Json liquidity =
        health({{"cash", "C", liquid * 60}, {"thai_bond", "B", liquid * 40}, {"mutual_fund", "F", (100 - liquid) * 100}})
            ["components"]["liquidity"];
    EXPECT_EQ(liquidity["score"], score) << liquid;
    EXPECT_EQ(liquidity["status"], status) << liquid;
  }
  Json liquidity = health({{"cash", "C", 1500}, {"thai_bond", "B", 1000}, {"mutual_fund", "F", 7500}})["components"]["liquidity"];
  EXPECT_EQ(liquidity["details"], "cash 15.0% + bond 10.0% = 25.0%");
  EXPECT_EQ(liquidity["months_runway"], nullptr);
}

TEST_F(HealthTest, ConcentrationLeavesRealEstateOutAndDeductsByHhiAndTopPosition) {
  Json single = health({{"cash", "ONLY", 1000}})["components"]["concentration"];
  EXPECT_EQ(single["hhi"], 1.0);
  EXPECT_EQ(single["top1_pct"], 100.0);
  EXPECT_EQ(single["score"], 0.0);
  EXPECT_EQ(single["status"], "red");

  std::vector<Position> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({"cash", "P", 1000});
  // If it counted, the house would hold 99.98 % of the total and push the HHI close to 1.
  ten.push_back({"real_estate", "HOUSE", 50000000});
  Json spread = health(ten)["components"]["concentration"];
  EXPECT_EQ(spread["hhi"], 0.1) << "the house is not a position to rebalance";
  EXPECT_EQ(spread["score"], 15.0) << "HHI 0.10 costs 5, top1 10% nothing";
  EXPECT_EQ(spread["status"], "yellow");

  // One position of 21 % and sixteen small ones: HHI 0.083, top1 costs 5.
  std::vector<Position> leader = {{"us_equity", "BIG", 2100}};
  // Each small position is 493.75 of 10,000 baht, so the HHI is 0.21² + 16 × 0.049375² = 0.0441 +
  // 0.0390 = 0.0831.
  for (int i = 0; i < 16; ++i) leader.push_back({"cash", "S", 7900.0 / 16});
  Json answer = health(leader);
  EXPECT_EQ(answer["components"]["concentration"]["score"], 15.0);
  EXPECT_EQ(answer["components"]["concentration"]["top1_symbol"], "BIG");
  EXPECT_EQ(answer["components"]["concentration"]["details"], "HHI 0.083 · top1 21.0% (BIG)");
  // Starting from null lets the assertion after the loop stop the test when no such suggestion
  // exists.
  Json position = nullptr;
  for (const auto& suggestion : answer["rebalance_suggestions"]) {
    if (suggestion["kind"] == "single_position") position = suggestion;
  }
  ASSERT_TRUE(position.is_object());
  // The trim goes down to 15 % of the portfolio: 2,100 - 1,500 = 600.
  EXPECT_EQ(position["amount_thb"], 600.0);
  EXPECT_EQ(position["urgency"], "medium");
  EXPECT_EQ(position["expected_lift_pts"], 3);
}

TEST_F(HealthTest, DriftCostsTwoPerRowAboveFiveAndFiveAboveTen) {
  // The policy threshold of 20 does not move the 5 and 10 pp limits of this component: the 6 pp
  // rows still count as breaches.
  Json ips = {{"by_asset_type", {{"cash", 44.0}, {"thai_bond", 26.0}, {"mutual_fund", 30.0}}}, {"drift_threshold_pct", 20}};
  // Shares of 50, 20 and 18 % against targets of 44, 26 and 30 % drift by +6, -6 and -12 pp. Gold
  // holds 12 % without a target and is not among the three breaches.
  Json answer = health({{"cash", "C", 5000}, {"thai_bond", "B", 2000}, {"mutual_fund", "F", 1800}, {"gold_physical", "G", 1200}}, ips);
  const Json& drift = answer["components"]["asset_drift"];
  // 30 - 2 - 2 - 5 = 21: a row above 10 pp costs 5 in place of the 2, not on top of it.
  EXPECT_EQ(drift["score"], 21.0);
  EXPECT_EQ(drift["status"], "red");
  EXPECT_EQ(drift["max_drift_pp"], 12.0);
  EXPECT_EQ(drift["breaches_over_5pp"], 3);
  EXPECT_EQ(drift["breaches_over_10pp"], 1);
  EXPECT_EQ(drift["details"], "max drift 12.0pp · 3 class > 5pp");
  // The drift suggestions: the 12 pp addition (high), then the two 6 pp moves (medium, lift 3).
  std::vector<Json> drifts;
  // Other kinds share the list; picking these out keeps their relative order, so the checks below
  // still test the sorting.
  for (const auto& suggestion : answer["rebalance_suggestions"]) {
    if (suggestion["kind"] == "asset_class_drift") drifts.push_back(suggestion);
  }
  ASSERT_EQ(drifts.size(), 3u);
  EXPECT_EQ(drifts[0]["asset_type"], "mutual_fund");
  EXPECT_EQ(drifts[0]["urgency"], "high");
  EXPECT_EQ(drifts[0]["amount_thb"], 1200.0);
  EXPECT_EQ(drifts[0]["expected_lift_pts"], 5.0);
  EXPECT_EQ(drifts[0]["reasoning"], "mutual_fund ตอนนี้ 18.0% (target 30.0%) · ขาด 12.0pp · เติมเงินตัวที่ขาดให้กลับสู่เป้า");
  EXPECT_EQ(drifts[0]["theory"], "Modern Portfolio Theory (Markowitz)");
  EXPECT_EQ(drifts[1]["urgency"], "medium");
  EXPECT_EQ(drifts[1]["action"], "TRIM");
  EXPECT_EQ(drifts[1]["expected_lift_pts"], 3.0);
  EXPECT_EQ(drifts[1]["reasoning"], "cash ตอนนี้ 50.0% (target 44.0%) · เกิน 6.0pp · ขายตัวที่บวมเอาเงินกระจายไปตัวลีบ");
  // Cash and bonds both drift by 6 pp with equal urgency, so this also fixes the order within a
  // tie.
  EXPECT_EQ(drifts[2]["asset_type"], "thai_bond");
}

TEST_F(HealthTest, SuggestionsSortByUrgencyThenLiftThenAmount) {
  // Non-baht share 60 %: currency_over (medium, lift 5); the sector of the funds is red
  // (high, lift 5); drift of 6 pp (medium, lift 3).
  Json ips = {{"by_asset_type", {{"cash", 34.0}, {"us_equity", 66.0}}}};
  Json answer = health({{"cash", "C", 4000}, {"us_equity", "AAA", 3000, "USD"}, {"us_equity", "BBB", 3000, "USD"}}, ips);
  std::vector<std::string> kinds;
  for (const auto& suggestion : answer["rebalance_suggestions"]) kinds.push_back(suggestion["kind"]);
  // Both highs have lift 5: the larger amount (sector 4,200 against position 2,500) leads;
  // the medium currency move (lift 5) comes before the medium drifts (lift 3).
  EXPECT_EQ(kinds, (std::vector<std::string>{"sector_concentration", "single_position", "currency_over",
                                             "asset_class_drift", "asset_class_drift"}));
  const Json& over = answer["rebalance_suggestions"][2];
  // The move leads back to 40 %, the upper edge of the sweet spot: 6,000 - 4,000 = 2,000. In
  // millions with one decimal that reads 0.0M in the text.
  EXPECT_EQ(over["amount_thb"], 2000.0);
  EXPECT_EQ(over["reasoning"],
            "FX exposure non-THB 60.0% > 50% · เสี่ยงเงินบาทแข็ง · ทยอย convert กลับเป็น THB asset (Thai bond/MF) ~0.0M");
  const Json& sector = answer["rebalance_suggestions"][0];
  // Neither symbol has a sector in the meta, so both land in the fallback for their type, which
  // then holds 100 % of the equities.
  EXPECT_EQ(sector["sector"], "US Equity · Other");
  EXPECT_EQ(sector["amount_thb"], 4200.0) << "(100 - 30) % of the 6,000 baht of equities";
  EXPECT_EQ(answer["rebalance_suggestions"][1]["amount_thb"], 2500.0);
  // C is the largest position at 40 %: 4,000 - 1,500 = 2,500. AAA and BBB at 30 % each get no
  // suggestion of their own.
  EXPECT_EQ(answer["rebalance_suggestions"][1]["symbol"], "C");
}

TEST_F(HealthTest, SectorSharesUseTheOfflineChainAndBandEdges) {
  struct Case {
    double tech;  // percent of equities in one sector; the rest spread over four others
    double score;
    const char* status;
  };
  for (const auto& [tech, score, status] :
       std::vector<Case>{{30, 15, "green"}, {45, 10, "yellow"}, {45.01, 5, "red"}}) {
    // At 45 % the other four sectors get 13.75 each, so Technology stays on top in each case.
    double rest = (100 - tech) / 4;
    // The override keys are holding ids as strings. Id 1 has none, so the fund's Technology label
    // must come from another step of the chain.
    Json meta = {{"symbol_cache", Json::object()},
                 {"holding_override", {{"2", "Energy"}, {"3", "Healthcare"}, {"4", "Utilities"}, {"5", "Materials"}}}};
    // The equities add up to 100, so tech reads directly as a percentage; including the cash in
    // the base would halve it.
    Json sector = health({{"mutual_fund", "SCBCTECHA", tech},
                          {"us_equity", "X1", rest},
                          {"us_equity", "X2", rest},
                          {"us_equity", "X3", rest},
                          {"sg_equity", "X4", rest},
                          {"cash", "C", 100}},
                         default_policy(), meta)["components"]["sector"];
    EXPECT_EQ(sector["top_sector"], "Technology") << tech;
    EXPECT_EQ(sector["score"], score) << tech;
    EXPECT_EQ(sector["status"], status) << tech;
  }
  // Funds count as equity: 600 of 1,000 is 60 % of the equities and 600 of 2,000 is 30 % of the
  // portfolio.
  Json sector = health({{"mutual_fund", "QQQ", 600}, {"mutual_fund", "FUND", 400}, {"cash", "C", 1000}})["components"]["sector"];
  EXPECT_EQ(sector["top_pct_of_equity"], 60.0);
  EXPECT_EQ(sector["top_pct_of_portfolio"], 30.0);
  EXPECT_EQ(sector["by_sector_thb"], (Json{{"Technology", 600.0}, {"MF · Other", 400.0}}));
  EXPECT_EQ(sector["details"], "top: Technology 60.0% ของ equity (30.0% port)");
  // Holding no equities earns the full 15, unlike the empty portfolio, where the same component
  // scores 0.
  EXPECT_EQ(health({{"cash", "C", 1000}})["components"]["sector"],
            (Json{{"score", 15}, {"status", "green"}, {"details", "no equity exposure"}}));
}

}  // namespace
}  // namespace nuvra::testing
