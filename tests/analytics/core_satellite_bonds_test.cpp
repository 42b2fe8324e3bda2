// The core-satellite split and bond analytics through the HTTP API: the bucket rule with its
// look-aheads, overrides and their refusals, the split's sums; bonds at par, below par,
// matured and with missing fields, figures worked by hand.
#include "analytics/analytics_fixture.h"

namespace nuvra::testing {
namespace {

// Creates holdings through the API on a fixed date, then reads the split or the bond report back
// and compares it with constants. The ids returned at creation link setup and answer, so the tests
// keep them and look rows up by id. The bucket cases lean mainly on real estate, whose value is
// just the cost passed in, while the bonds vary date, coupon, face value, cost and quantity. The
// date has to be set before the requests, because days to maturity and next coupons are counted
// from it.
class CoreSatellite : public AnalyticsTest {
 protected:
  void SetUp() override { move_to("2025-01-15"); }

  // Real estate is valued at its cost without any market data, and is no core type.
  std::int64_t named(const std::string& name, const std::string& symbol, double value = 1000) {
    // No quantity is sent, yet a cost of 2500 is expected back as a market value of 2500.0, so the
    // tests count on a new holding having one unit.
    return holding("real_estate", symbol, {{"display_name", name}, {"avg_cost_native", value}});
  }
  Json split() { return get_json("/api/portfolio/core-satellite"); }
  static Json row_of(const Json& answer, std::int64_t id) {
    // The answer is const here, so both bucket keys must exist for the lookup to be valid. An id
    // found in neither gives a null Json, whose fields read as null and fail the comparison.
    for (const char* bucket : {"core", "satellite"}) {
      for (const auto& row : answer[bucket]["rows"]) {
        if (row["holding_id"] == id) return row;
      }
    }
    return nullptr;
  }
};

TEST_F(CoreSatellite, TheBucketRuleOnNamesTypesAndSymbols) {
  struct Case {
    std::string type;
    std::string name;
    std::string symbol;
    std::string bucket;
  };
  // The rows pin the precedence: core types and core symbols win first, then satellite patterns,
  // then core patterns, with satellite as the fallback.
  const std::vector<Case> cases = {
      {"real_estate", "Global Tech Equity", "GTE", "satellite"},       // tech, no "global" after it
      {"real_estate", "Tech Global Leaders", "TGL", "core"},           // "global" after tech; global not before tech
      {"real_estate", "Global Quality Equity", "GQE", "core"},
      {"real_estate", "Global Technology", "GTY", "satellite"},        // \bglobal(?!\s*tech) fails, but \btech matches
      {"real_estate", "Gold Fund", "GOLDF", "satellite"},
      {"real_estate", "K-USA S&P 500", "KUSA", "core"},
      {"real_estate", "Robotics Fund", "ROBO1", "satellite"},
      {"real_estate", "AI Revolution", "AIR", "satellite"},
      {"real_estate", "Airline Index", "AIRL", "core"},                // "ai" only as a word
      {"real_estate", "Healthcare Dividend", "HCD", "core"},           // "health" only as a word
      {"real_estate", "Japan Top Picks", "JTP", "satellite"},
      {"real_estate", "China A Shares Index", "CHA", "satellite"},     // satellite patterns first
      {"real_estate", "Seasonal Income", "SSI", "core"},               // "sea" only as a word
      {"real_estate", "SEA Growth", "SEAG", "satellite"},
      {"real_estate", "Thai Equity EQ-ALL", "TEQ", "core"},
      {"real_estate", "Anything Tech", "SPY", "core"},                 // core ETF symbols before the patterns
      {"real_estate", "คอนโดริมทะเล", "CONDO", "satellite"},            // nothing matches
      {"cash", "Gold Tech Savings", "THB", "core"},                    // core types before the patterns
      {"thai_bond", "Robotics Infrastructure Bond", "LB30", "core"},
  };
  std::vector<std::int64_t> ids;
  for (const auto& c : cases) {
    // The id takes the same index as its case, which is how the loop below pairs them.
    ids.push_back(holding(c.type, c.symbol, {{"display_name", c.name}, {"avg_cost_native", 1000}}));
  }
  Json answer = split();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Json row = row_of(answer, ids[i]);
    EXPECT_EQ(row["bucket"], cases[i].bucket) << cases[i].name;
    EXPECT_EQ(row["bucket_source"], "default_heuristic") << cases[i].name;
  }
}

TEST_F(CoreSatellite, TheSplitAgainstItsTargetWithOverrides) {
  // The total is the sum of rounded values, 2500 + 6000 + 1500.56 = 10000.56, so the core share is
  // 59.997 % and is reported as 60.0.
  std::int64_t gold_fund = named("Gold Fund", "GF", 2500);
  std::int64_t world = named("World Index", "WI", 6000);
  std::int64_t share = named("Some Share", "SS", 1500.555);
  Json answer = split();
  EXPECT_EQ(answer["total_thb"], 10000.56);
  EXPECT_EQ(answer["target_core_pct"], 75.0);
  EXPECT_EQ(answer["target_satellite_pct"], 25.0);
  EXPECT_EQ(answer["core"]["count"], 1);
  EXPECT_EQ(answer["core"]["mv_thb"], 6000.0);
  EXPECT_EQ(answer["core"]["pct_portfolio"], 60.0);
  Json satellite = answer["satellite"];
  EXPECT_EQ(satellite["count"], 2);
  ASSERT_EQ(satellite["rows"].size(), 2u);
  EXPECT_EQ(satellite["rows"][0]["holding_id"], gold_fund) << "largest first";
  EXPECT_EQ(satellite["rows"][1]["mv_thb"], 1500.56) << "1500.555 is 1500.55500000000006 in binary";
  EXPECT_EQ(satellite["mv_thb"], 4000.56) << "the sum of the rounded rows";
  EXPECT_EQ(satellite["pct_portfolio"], 40.0);
  Json row = satellite["rows"][0];
  // Comparing the whole object also catches an added or dropped field. Profit is zero because the
  // holding is valued at its own cost.
  EXPECT_EQ(row, (Json{{"holding_id", gold_fund}, {"symbol", "GF"}, {"display_name", "Gold Fund"},
                       {"asset_type", "real_estate"}, {"mv_thb", 2500.0}, {"pct_portfolio", 25.0}, {"bucket", "satellite"},
                       {"bucket_source", "default_heuristic"}, {"pl_thb", 0.0}, {"pl_pct", 0.0}, {"native_ccy", "THB"}}));

  const std::string path = "/api/portfolio/core-satellite/";
  EXPECT_EQ(put_json(path + id_text(gold_fund), {{"bucket", "core"}}), (Json{{"holding_id", gold_fund}, {"bucket", "core"}}));
  // The two overrides go against the rule in opposite directions; the third holding gets none and
  // must keep the default source.
  put_json(path + id_text(world), {{"bucket", "satellite"}});
  answer = split();
  EXPECT_EQ(row_of(answer, gold_fund)["bucket"], "core");
  EXPECT_EQ(row_of(answer, gold_fund)["bucket_source"], "manual_override");
  EXPECT_EQ(row_of(answer, world)["bucket"], "satellite");
  EXPECT_EQ(row_of(answer, share)["bucket_source"], "default_heuristic");

  auto before = side_file("holding_meta.json");
  // Without this check two absent files would compare equal, and the comparison after the refusals
  // would prove nothing.
  ASSERT_TRUE(before);
  for (const Json& bucket : {Json("CORE"), Json(1), Json(nullptr), Json::array({"core"}), Json{{"b", "core"}}}) {
    Json refused = put_json(path + id_text(share), {{"bucket", bucket}}, 400);
    EXPECT_EQ(refused["code"], "invalid_bucket") << bucket;
    // A string is quoted in the message as it stands, other types as JSON text, so the number 1
    // gives "invalid bucket: 1".
    EXPECT_EQ(refused["detail"], "invalid bucket: " + (bucket.is_string() ? bucket.get<std::string>() : dump_json(bucket)));
  }
  // An absent key is refused with the same text as an explicit null.
  EXPECT_EQ(put_json(path + id_text(share), Json::object(), 400)["detail"], "invalid bucket: null");
  EXPECT_EQ(side_file("holding_meta.json"), before);

  // Deleting reports the bucket that was removed. A second delete still succeeds and reports null,
  // and the holding falls back to the rule.
  EXPECT_EQ(delete_json(path + id_text(gold_fund)), (Json{{"holding_id", gold_fund}, {"removed", "core"}}));
  EXPECT_EQ(delete_json(path + id_text(gold_fund)), (Json{{"holding_id", gold_fund}, {"removed", nullptr}}));
  EXPECT_EQ(row_of(split(), gold_fund)["bucket_source"], "default_heuristic");
  EXPECT_EQ(put_json(path + "424242", {{"bucket", "core"}})["bucket"], "core") << "the holding is not looked up";
}

// With a total of zero the shares must be 0.0 rather than the result of a division by zero, and
// both buckets still appear.
TEST_F(CoreSatellite, AnEmptyPortfolioTotalsZero) {
  Json answer = split();
  EXPECT_EQ(answer["total_thb"], 0.0);
  for (const char* bucket : {"core", "satellite"}) {
    EXPECT_EQ(answer[bucket], (Json{{"rows", Json::array()}, {"mv_thb", 0.0}, {"pct_portfolio", 0.0}, {"count", 0}})) << bucket;
  }
}

TEST_F(CoreSatellite, BondsWorkedByHand) {
  // The given fields are laid over a body holding only the name, so a field left out is absent
  // from the request, as the missing-field cases need.
  auto bond = [&](const std::string& symbol, Json fields) {
    Json body = {{"display_name", "Bond " + symbol}};
    for (auto& [key, value] : fields.items()) body[key] = value;
    return holding("thai_bond", symbol, body);
  };
  std::int64_t no_date = bond("NODATE", {{"coupon_rate", 3}});
  // Shares its maturity date with PAR and is created first, which puts it ahead in the order
  // check.
  std::int64_t below = bond("BELOW", {{"maturity_date", "2030-01-15"}, {"coupon_rate", 4}, {"face_value", 1000},
                                      {"avg_cost_native", 950}, {"quantity", 4}});
  std::int64_t par = bond("PAR", {{"maturity_date", "2030-01-15"}, {"coupon_rate", 4}, {"face_value", 1000},
                                  {"avg_cost_native", 1000}, {"quantity", 10}});
  std::int64_t month_end = bond("END", {{"maturity_date", "2027-08-31"}, {"coupon_rate", 3}, {"face_value", 100},
                                        {"avg_cost_native", 100}, {"quantity", 50}});
  std::int64_t matured = bond("OLD", {{"maturity_date", "2024-12-31"}, {"coupon_rate", 5}, {"face_value", 1000},
                                      {"avg_cost_native", 1000}, {"quantity", 1}});
  std::int64_t bare = bond("BARE", {{"maturity_date", "2026-01-15"}, {"avg_cost_native", 0}, {"quantity", 2}});
  Json answer = get_json("/api/portfolio/bonds/analytics");
  EXPECT_EQ(answer["today"], "2025-01-15");
  EXPECT_EQ(answer["count"], 6);
  std::vector<std::int64_t> order;
  for (const auto& item : answer["bonds"]) order.push_back(item["holding_id"]);
  EXPECT_EQ(order, (std::vector<std::int64_t>{matured, bare, month_end, below, par, no_date}))
      << "by maturity (ties in holding order), none last";
  auto of = [&](std::int64_t id) {
    for (const auto& item : answer["bonds"]) {
      if (item["holding_id"] == id) return item;
    }
    return Json();
  };
  // 1,826 days = 5.00 years = 10 half-years; at par the yield is the coupon; next coupon 2025-07-15.
  EXPECT_EQ(of(par), (Json{{"holding_id", par}, {"symbol", "PAR"}, {"name", "Bond PAR"}, {"quantity", 10.0},
                           {"coupon_rate_pct", 4.0}, {"maturity_date", "2030-01-15"}, {"face_value", 1000.0},
                           {"days_to_maturity", 1826}, {"years_to_maturity", 5.0}, {"ytm_pct", 4.0},
                           {"modified_duration", 4.49}, {"next_coupon_in_days", 181},
                           {"annual_coupon_income_native", 400.0}, {"ccy", "THB"}, {"missing", Json::array()}}));
  EXPECT_EQ(of(below)["ytm_pct"], 5.147);  // bisection of the price equation: 950 at 5.147 %
  EXPECT_EQ(of(below)["modified_duration"], 4.45);
  // Income rests on face value, not on the cost of 950: 4 × 1,000 × 4 % = 160.
  EXPECT_EQ(of(below)["annual_coupon_income_native"], 160.0);
  // 2027-08-31 steps back to 2027-02-28 and keeps the 28th: ..., 2025-08-28, 2025-02-28.
  EXPECT_EQ(of(month_end)["next_coupon_in_days"], 44);
  EXPECT_EQ(of(month_end)["years_to_maturity"], 2.62);
  EXPECT_EQ(of(month_end)["ytm_pct"], 3.0);
  // The 2.62 years count as five whole half-years: (1 - 1.015^-5) ÷ 0.015 ÷ 2 = 2.3913.
  EXPECT_EQ(of(month_end)["modified_duration"], 2.39);
  Json old = of(matured);
  EXPECT_EQ(old["days_to_maturity"], -15);
  EXPECT_EQ(old["years_to_maturity"], -0.04);
  EXPECT_EQ(old["ytm_pct"], nullptr);
  EXPECT_EQ(old["modified_duration"], nullptr);
  EXPECT_EQ(old["next_coupon_in_days"], -15) << "the maturity itself";
  Json missing = of(bare);
  EXPECT_EQ(missing["missing"], (Json::array({"coupon_rate", "face_value"})));
  // The face value falls back to 1,000 but is still listed as missing.
  EXPECT_EQ(missing["face_value"], 1000.0);
  EXPECT_EQ(missing["coupon_rate_pct"], nullptr);
  EXPECT_EQ(missing["ytm_pct"], nullptr);
  EXPECT_EQ(missing["annual_coupon_income_native"], nullptr);
  // The maturity date is known, but without a coupon rate there is no next coupon to report.
  EXPECT_EQ(missing["next_coupon_in_days"], nullptr);
  // Without a maturity date the entry shrinks to identity, missing list and note; the list names
  // only the date, although no face value was sent either.
  EXPECT_EQ(of(no_date), (Json{{"holding_id", no_date}, {"symbol", "NODATE"}, {"name", "Bond NODATE"},
                               {"missing", Json::array({"maturity_date"})},
                               {"note", "กรอก maturity_date + coupon_rate + face_value เพื่อให้คำนวณได้"}}));
  // The final 50 comes from the matured bond, which still counts here, while NODATE adds nothing
  // despite its coupon rate.
  EXPECT_EQ(answer["total_annual_coupon_thb"], 760.0);  // 400 + 160 + 150 + 50
  // Bonds without a duration stay out of the divisor too; counting the matured 1,000 would give
  // 3.73.
  EXPECT_EQ(answer["weighted_duration"], 3.93);         // (4.4913 × 10,000 + 4.4532 × 4,000 + 2.3913 × 5,000) ÷ 19,000
}

// ZERO has a weight of nothing and OLD is past its maturity, so no weight is left to divide by.
TEST_F(CoreSatellite, NoBondWithADurationGivesANullWeightedDuration) {
  holding("thai_bond", "ZERO", {{"maturity_date", "2030-01-15"}, {"coupon_rate", 4}, {"quantity", 0}});
  holding("thai_bond", "OLD", {{"maturity_date", "2020-01-15"}, {"coupon_rate", 4}});
  Json answer = get_json("/api/portfolio/bonds/analytics");
  EXPECT_EQ(answer["weighted_duration"], nullptr);
  // All of it is OLD's: one unit × the fallback face value of 1,000 × 4 %.
  EXPECT_EQ(answer["total_annual_coupon_thb"], 40.0);
  EXPECT_EQ(get_json("/api/portfolio/bonds/analytics")["count"], 2);
}

}  // namespace
}  // namespace nuvra::testing
