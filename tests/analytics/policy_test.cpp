// Investment policy: the default, saving and refusals, drift on the productive base, the
// strict threshold and the funding plan.
#include "analytics/policy.h"
#include "analytics/policy_fixture.h"

namespace nuvra::testing {
namespace {

// Drives the policy and rebalance endpoints through the test app, and calls funding_plan directly
// with hand-made suggestions. The endpoint tests save a policy, seed holdings with round baht
// values and compare the answers with figures that can be worked out by hand. The file ips.json is
// the state that links a PUT to the later GETs, so several tests look at the file as well as the
// reply. Where a refusal or a plain read must leave the file alone, its text or its absence is
// checked afterwards.
double weight_sum(const Json& policy) {
  double sum = 0;
  for (const auto& [type, weight] : policy["by_asset_type"].items()) sum += weight.get<double>();
  return sum;
}

class PolicyTest : public PolicyAnalyticsTest {};

TEST_F(PolicyTest, WithoutAFileTheDefaultIsAnsweredAndNeverWritten) {
  Json policy = get_json("/api/portfolio/ips");
  EXPECT_EQ(policy, default_policy());
  EXPECT_DOUBLE_EQ(weight_sum(policy), 100.0);
  EXPECT_EQ(policy["drift_threshold_pct"], 5.0);
  EXPECT_EQ(policy["rebalance_period_days"], 90);
  // Rebalancing needs a policy too, so it runs before the check that neither request has created
  // the file.
  get_json("/api/portfolio/rebalance");
  EXPECT_FALSE(std::filesystem::exists(side_file("ips.json")));
}

TEST_F(PolicyTest, SavedBodiesAreKeptAsSentAndRefusedOnesWriteNothing) {
  // The weights add up to 60.4 + 40.0 = 100.4. The body also lacks a threshold and carries an
  // extra key, so the equality shows that no default is filled in and no unknown key is dropped.
  Json accepted = {{"by_asset_type", {{"cash", 60.4}, {"thai_bond", 40.0}}}, {"my_note", "kept"}};
  EXPECT_EQ(put_json("/api/portfolio/ips", accepted), accepted) << "100.4 is within the tolerance";
  // The raw text is the reference for the refusals below: after each of them the file must still
  // match it character for character.
  std::string stored = read_side_file("ips.json");
  EXPECT_EQ(parse_json(stored), accepted);
  EXPECT_NE(stored.find("\n  \"by_asset_type\""), std::string::npos) << "two-space indentation";

  struct Case {
    const char* name;
    std::string body;
    const char* code;
    std::string detail;
  };
  // The 100.6 row and the accepted 100.4 lie on either side of the tolerance. The weights 150 and
  // -50 add up to exactly 100, so the sum check alone would let them through; the range check
  // refuses them and names cash. A body without by_asset_type counts as a sum of 0, so it gets the
  // sum error and not the shape error.
  const std::vector<Case> cases = {
      {"sum 100.6", R"({"by_asset_type":{"cash":60.6,"thai_bond":40}})", "ips_weight_sum",
       "by_asset_type weights must sum to 100, got 100.60"},
      {"no weights", R"({"drift_threshold_pct":5})", "ips_weight_sum", "by_asset_type weights must sum to 100, got 0.00"},
      {"negative weight", R"({"by_asset_type":{"cash":150,"thai_bond":-50}})", "ips_invalid",
       "by_asset_type.cash must be a number from 0 to 100"},
      {"text weight", R"({"by_asset_type":{"cash":"100"}})", "ips_invalid",
       "by_asset_type.cash must be a number from 0 to 100"},
      {"unknown type", R"({"by_asset_type":{"stamps":100}})", "ips_invalid", "by_asset_type: unknown asset type stamps"},
      {"weights not an object", R"({"by_asset_type":[100]})", "ips_invalid",
       "by_asset_type must be an object of asset type -> percent"},
      {"text threshold", R"({"by_asset_type":{"cash":100},"drift_threshold_pct":"5"})", "ips_invalid",
       "drift_threshold_pct must be a positive number"},
      {"zero threshold", R"({"by_asset_type":{"cash":100},"drift_threshold_pct":0})", "ips_invalid",
       "drift_threshold_pct must be a positive number"},
      {"not an object", R"([1,2])", "ips_invalid", "the policy must be an object"},
  };
  for (const auto& test_case : cases) {
    Json refusal = send("PUT", "/api/portfolio/ips", test_case.body, 400);
    EXPECT_EQ(refusal["code"], test_case.code) << test_case.name;
    EXPECT_EQ(refusal["detail"], test_case.detail) << test_case.name;
    EXPECT_EQ(read_side_file("ips.json"), stored) << test_case.name << " changed the file";
  }
  EXPECT_EQ(get_json("/api/portfolio/ips"), accepted);
}

TEST_F(PolicyTest, AnUnreadableFileGivesTheDefaultAndIsKeptAsideAtTheNextSave) {
  // The text stops in the middle of an object, so it cannot be parsed. The GET answers with the
  // default and leaves the file in place; the PUT is what sets the broken text aside, which shows
  // in the copy count going from 0 to 1.
  write_side_file("ips.json", "{\"by_asset_type\": {\"cash\": 10");
  EXPECT_EQ(get_json("/api/portfolio/ips"), default_policy());
  EXPECT_EQ(corrupt_copies("ips.json"), 0) << "reading never moves the file";
  Json policy = {{"by_asset_type", {{"cash", 100}}}};
  put_json("/api/portfolio/ips", policy);
  EXPECT_EQ(corrupt_copies("ips.json"), 1);
  EXPECT_EQ(get_json("/api/portfolio/ips"), policy);
}

TEST_F(PolicyTest, DriftIsMeasuredWithoutRealEstateAndTrimsFundAdditions) {
  // The productive base is 300,000 + 100,000 + 100,000 = 500,000 baht, which puts cash at 60
  // percent and bonds and funds at 20 each. If the condo counted, the base would be 1,500,000 and
  // cash would fall to 20 percent.
  cash("CASH", 300000);
  bond("GB", 100000);
  fund("KFUND", "P1", 10000);  // 100,000 baht
  property("Condo", 1000000);
  // The fund type is listed first although its drift is 0, so its last place in the answer shows
  // that size of drift decides before policy order.
  put_json("/api/portfolio/ips", {{"by_asset_type", {{"mutual_fund", 20.0}, {"cash", 50.0}, {"thai_bond", 30.0}}},
                                  {"drift_threshold_pct", 5.0}});
  Json answer = get_json("/api/portfolio/rebalance");
  EXPECT_EQ(answer["ips"]["by_asset_type"]["cash"], 50.0);
  EXPECT_EQ(answer["summary"]["total_market_value_thb"], 1500000.0);
  EXPECT_EQ(answer["productive_nav_thb"], 500000);
  EXPECT_EQ(answer["excluded_real_estate_thb"], 1000000);
  EXPECT_EQ(answer["note"], "IPS คิดจาก productive NAV เท่านั้น (ไม่นับอสังหา ฿1,000,000) — อสังหาคือ illiquid bucket แยกออก");
  ASSERT_EQ(answer["drift"].size(), 3u);
  // |drift| descending; cash and bonds tie at 10 pp and keep the policy's order.
  EXPECT_EQ(answer["drift"][0], (Json{{"asset_type", "cash"}, {"target_pct", 50.0}, {"actual_pct", 60.0},
                                      {"drift_pp", 10.0}, {"actual_thb", 300000.0}, {"target_thb", 250000.0},
                                      {"gap_thb", -50000.0}, {"breach", true}}));
  EXPECT_EQ(answer["drift"][1]["asset_type"], "thai_bond");
  EXPECT_EQ(answer["drift"][1]["drift_pp"], -10.0);
  EXPECT_EQ(answer["drift"][2]["asset_type"], "mutual_fund");
  EXPECT_EQ(answer["drift"][2]["breach"], false);
  // A type above its target is trimmed and one below it is added to, by the size of its gap: 10
  // points of 500,000 baht are 50,000. The fund type is within the threshold and gets no
  // suggestion.
  EXPECT_EQ(answer["suggestions"],
            (Json::array({Json{{"asset_type", "cash"}, {"action", "TRIM"}, {"amount_thb", 50000.0}, {"from_pct", 60.0},
                               {"to_pct", 50.0}},
                          Json{{"asset_type", "thai_bond"}, {"action", "ADD"}, {"amount_thb", 50000.0},
                               {"from_pct", 20.0}, {"to_pct", 30.0}}})));
  // The one trim of 50,000 pays for the one addition of 50,000, so nothing is missing and the plan
  // closes.
  const Json& plan = answer["rebalance_plan"];
  EXPECT_EQ(plan["uses"][0]["funded_by"], (Json::array({Json{{"asset_type", "cash"}, {"amount_thb", 50000}}})));
  EXPECT_EQ(plan["shortfall_thb"], 0);
  EXPECT_EQ(plan["balanced"], true);
  EXPECT_EQ(plan["note"], "Sources + Uses ตรงพอดี — rebalance ปิดได้ครบโดยไม่ต้องเติมเงินใหม่");
  EXPECT_EQ(answer["any_breach"], true);
}

TEST_F(PolicyTest, ADriftOfExactlyTheThresholdIsNoBreachAndAMissingThresholdIsFive) {
  // Cash is 300,000 of 500,000 baht, or 60 percent, against a target of 55. That is a drift of
  // exactly 5.0, the boundary itself, and the saved policy leaves the threshold out.
  cash("CASH", 300000);
  bond("GB", 200000);
  put_json("/api/portfolio/ips", {{"by_asset_type", {{"cash", 55.0}, {"thai_bond", 45.0}}}});
  Json answer = get_json("/api/portfolio/rebalance");
  EXPECT_EQ(answer["drift_threshold_pct"], 5.0);
  EXPECT_EQ(answer["drift"][0]["drift_pp"], 5.0);
  EXPECT_EQ(answer["drift"][0]["breach"], false);
  EXPECT_EQ(answer["any_breach"], false);
  EXPECT_TRUE(answer["suggestions"].empty());
  // The note tells of excluded real estate, and there is none here.
  EXPECT_EQ(answer["note"], nullptr);

  // The holdings stay the same and the threshold drops just below the drift, so the comparison
  // alone turns the answer into a breach.
  put_json("/api/portfolio/ips", {{"by_asset_type", {{"cash", 55.0}, {"thai_bond", 45.0}}}, {"drift_threshold_pct", 4.99}});
  EXPECT_EQ(get_json("/api/portfolio/rebalance")["any_breach"], true);
}

TEST_F(PolicyTest, EmptyAndRealEstateOnlyPortfoliosHaveNoDrift) {
  // The error cases still carry drift as an empty array, so a client can loop over it without
  // testing for the key.
  Json empty = get_json("/api/portfolio/rebalance");
  EXPECT_EQ(empty["error"], "empty portfolio");
  EXPECT_EQ(empty["drift"], Json::array());
  EXPECT_EQ(empty["suggestions"], Json::array());
  // The portfolio now has value, but all of it is excluded. The base is zero and no percentage can
  // be formed, hence an error of its own.
  property("House", 5000000);
  Json estate = get_json("/api/portfolio/rebalance");
  EXPECT_EQ(estate["error"], "no productive NAV");
  EXPECT_EQ(estate["drift"], Json::array());
}

// The percentages are the same in each suggestion because the plan checks below rest on type,
// action and amount alone.
Json suggestion(const char* type, const char* action, double amount) {
  return Json{{"asset_type", type}, {"action", action}, {"amount_thb", amount}, {"from_pct", 1.0}, {"to_pct", 2.0}};
}

TEST(FundingPlan, CashFundsFirstAndShortfallsAndSurplusesAreNamed) {
  struct Case {
    const char* name;
    Json suggestions;
    Json funded_first;  // funded_by of the first use
    int shortfall, surplus;
    bool balanced;
    std::string note;
  };
  // In the surplus row cash gives its 50,000 before the larger us_equity trim; the addition then
  // takes 50,000 of the 80,000 there and leaves 30,000. A surplus still counts as balanced. A
  // shortfall of 500 does too, while one of 1,000 does not. In the last row 10,500.4 − 10,000 =
  // 500.4 is reported in whole baht as 500.
  const std::vector<Case> cases = {
      {"surplus",
       Json::array({suggestion("us_equity", "TRIM", 80000), suggestion("cash", "TRIM", 50000),
                    suggestion("mutual_fund", "ADD", 100000)}),
       Json::array({Json{{"asset_type", "cash"}, {"amount_thb", 50000}},
                    Json{{"asset_type", "us_equity"}, {"amount_thb", 50000}}}),
       0, 30000, true, "มีเงินเหลือหลัง rebalance ฿30,000 → เก็บเป็น cash buffer หรือ deploy เข้า bucket ที่ underweight ที่สุดถัดไป"},
      {"shortfall",
       Json::array({suggestion("us_equity", "TRIM", 100000), suggestion("thai_bond", "ADD", 50000),
                    suggestion("mutual_fund", "ADD", 70000)}),
       Json::array({Json{{"asset_type", "us_equity"}, {"amount_thb", 70000}}}), 20000, 0, false,
       "ต้องการเงินเพิ่ม ฿20,000 จากภายนอก (เงินเดือน/รายได้) หรือ TRIM bucket อื่นที่เกินเกณฑ์เพิ่ม"},
      {"shortfall of exactly 1,000",
       Json::array({suggestion("us_equity", "TRIM", 1000), suggestion("mutual_fund", "ADD", 2000)}),
       Json::array({Json{{"asset_type", "us_equity"}, {"amount_thb", 1000}}}), 1000, 0, false,
       "Sources + Uses ตรงพอดี — rebalance ปิดได้ครบโดยไม่ต้องเติมเงินใหม่"},
      {"small shortfall", Json::array({suggestion("cash", "TRIM", 10000), suggestion("gold_physical", "ADD", 10500.4)}),
       Json::array({Json{{"asset_type", "cash"}, {"amount_thb", 10000}}}), 500, 0, true,
       "Sources + Uses ตรงพอดี — rebalance ปิดได้ครบโดยไม่ต้องเติมเงินใหม่"},
  };
  for (const auto& test_case : cases) {
    Json plan = funding_plan(test_case.suggestions);
    // An empty list ends the test here, since the next line reads its first element.
    ASSERT_FALSE(plan["uses"].empty()) << test_case.name;
    EXPECT_EQ(plan["uses"][0]["funded_by"], test_case.funded_first) << test_case.name;
    EXPECT_EQ(plan["shortfall_thb"], test_case.shortfall) << test_case.name;
    EXPECT_EQ(plan["surplus_thb"], test_case.surplus) << test_case.name;
    EXPECT_EQ(plan["balanced"], test_case.balanced) << test_case.name;
    EXPECT_EQ(plan["note"], test_case.note) << test_case.name;
  }
  // This looks at the second addition of the shortfall row. The first takes 70,000 of the 100,000
  // available, so the bond addition of 50,000 gets the remaining 30,000 and lacks 20,000.
  Json shortfall = funding_plan(cases[1].suggestions);
  EXPECT_EQ(shortfall["uses"][0]["asset_type"], "mutual_fund") << "the larger addition is funded first";
  EXPECT_EQ(shortfall["uses"][1]["funded_by"], (Json::array({Json{{"asset_type", "us_equity"}, {"amount_thb", 30000}}})));
  EXPECT_EQ(shortfall["uses"][1]["shortfall_thb"], 20000);
  EXPECT_EQ(shortfall["total_sources_thb"], 100000);
  EXPECT_EQ(shortfall["total_uses_thb"], 120000);
  Json surplus = funding_plan(cases[0].suggestions);
  EXPECT_EQ(surplus["sources"][0]["asset_type"], "cash") << "cash is drawn first whatever its size";
}

}  // namespace
}  // namespace nuvra::testing
