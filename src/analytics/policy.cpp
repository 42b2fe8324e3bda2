/*
 * Keeps the target allocation in a side file and measures how far the portfolio has moved from it.
 * A new policy passes check_policy before it replaces the stored one, while reading applies no
 * such check, so compute_drift copes with unusable members itself. compute_drift turns policy and
 * summary into sorted rows and ADD/TRIM suggestions, then hands the suggestions to funding_plan.
 * rebalance joins the policy, the summary and that drift answer into one object.
 */
#include "analytics/policy.h"

#include <algorithm>
#include <cmath>

#include "analytics/policy_codes.h"
#include "analytics/policy_format.h"
#include "analytics/policy_portfolio.h"
#include "core/logging.h"
#include "core/numbers.h"
#include "ledgers/refusal.h"
#include "settings/side_file.h"
#include "valuation/rows.h"

namespace nuvra {
namespace {

// In percentage points, so rounded weights pass: three of 33.3 sum to 99.9.
constexpr double WEIGHT_SUM_TOLERANCE = 0.5;

// One object serves the whole process, created on first use. The data folder is passed with each
// call instead of being held, so a change of active folder takes effect at once.
const SideFile& policy_file() {
  static const SideFile file("ips.json", default_policy());
  return file;
}

// Never returns, which lets check_policy use each value right after its test. data() works as a C
// string because the codes are views of whole literals.
[[noreturn]] void refuse_invalid(const std::string& message) {
  refuse(400, message, policy_codes::ips_invalid.data());
}

// Stops at the first problem found. Keys other than the two checked here pass through untested.
void check_policy(const Json& policy) {
  if (!policy.is_object()) refuse_invalid("the policy must be an object");
  double sum = 0.0;
  if (const Json* weights = json_member(policy, "by_asset_type")) {
    if (!weights->is_object()) refuse_invalid("by_asset_type must be an object of asset type -> percent");
    for (const auto& [asset_type, weight] : weights->items()) {
      if (std::find(ASSET_TYPES.begin(), ASSET_TYPES.end(), asset_type) == ASSET_TYPES.end()) {
        refuse_invalid("by_asset_type: unknown asset type " + asset_type);
      }
      // The type test comes first because get<double>() is only valid on a number.
      if (!weight.is_number() || !std::isfinite(weight.get<double>()) || weight.get<double>() < 0.0 ||
          weight.get<double>() > 100.0) {
        refuse_invalid("by_asset_type." + asset_type + " must be a number from 0 to 100");
      }
      sum += weight.get<double>();
    }
  }
  if (const Json* threshold = json_member(policy, "drift_threshold_pct")) {
    if (!threshold->is_number() || !std::isfinite(threshold->get<double>()) || threshold->get<double>() <= 0.0) {
      refuse_invalid("drift_threshold_pct must be a positive number");
    }
  }
  // Runs last and also catches a policy without by_asset_type, whose sum is still 0.
  if (std::fabs(sum - 100.0) > WEIGHT_SUM_TOLERANCE) {
    refuse(400, "by_asset_type weights must sum to 100, got " + format_fixed(sum, 2),
           policy_codes::ips_weight_sum.data());
  }
}

// A suggestion before rounding, so that sorting sees full precision. amount is never negative; add
// carries the direction. to_pct stays JSON to repeat the policy's number unchanged.
struct Suggestion {
  std::string asset_type;
  bool add = false;
  double amount = 0.0;
  double from_pct = 0.0;
  Json to_pct;
};

Json suggestion_json(const Suggestion& suggestion) {
  return Json{{"asset_type", suggestion.asset_type},
              {"action", suggestion.add ? "ADD" : "TRIM"},
              {"amount_thb", rounded_json(suggestion.amount, 2)},
              {"from_pct", rounded_json(suggestion.from_pct, 2)},
              {"to_pct", suggestion.to_pct}};
}

// Keeps both arrays present, so callers such as the health score can read "drift" without looking
// for an error first.
Json empty_drift(const char* error) {
  return Json{{"error", error}, {"drift", Json::array()}, {"suggestions", Json::array()}};
}

}  // namespace

// The weights sum to 100, as check_policy demands of a saved policy. Real estate has no target
// because drift is measured without it.
Json default_policy() {
  return Json{
      {"by_asset_type",
       {{"mutual_fund", 30.0}, {"us_equity", 15.0}, {"sg_equity", 10.0}, {"thai_bond", 15.0}, {"cash", 20.0},
        {"gold_physical", 10.0}}},
      {"drift_threshold_pct", DEFAULT_DRIFT_THRESHOLD_PCT},
      {"rebalance_method", "threshold"},
      {"rebalance_period_days", 90},
      {"theory", "Hybrid: Yale Endowment Model (diversification) + Permanent Portfolio (defensive ≥25%)"},
      {"theory_explanation",
       "Yale Model: กระจายเงินไปหลาย asset class ที่มี correlation ต่ำ ลดความเสี่ยงโดยรวม · Permanent Portfolio "
       "(Harry Browne): มี defensive ≥25% (cash + bond + gold) เพื่อให้พอร์ตทนทุกภาวะตลาด "
       "(boom/bust/inflation/deflation)"},
      {"rebalance_basis",
       "ทฤษฎี: rebalance เป็น 'ขายแพง ซื้อถูก' อัตโนมัติ · เมื่อตลาดวิ่งทำให้สัดส่วนเบี้ยว → ขายของที่บวมไปซื้อของที่ลีบ "
       "บังคับให้ซื้อต่ำขายสูงตามวินัย"},
      {"notes", "ปรับ target weights ตามเป้าหมายส่วนตัวได้ (PUT /api/portfolio/ips)"},
  };
}

Json load_policy(App& app) { return policy_file().read(app.current_data_dir()); }

std::string policy_version(App& app) { return policy_file().version(app.current_data_dir()); }

// The check comes first, so a refusal leaves the file untouched. The body replaces the stored
// object whole: a key left out of it is gone, not kept from before.
Json save_policy(App& app, const Json& policy) {
  check_policy(policy);
  return policy_file().update(app.current_data_dir(), app.clock(), [&](Json& stored) { stored = policy; });
}

// With a total of 12,000,000 of which 2,000,000 is real estate, the base is 10,000,000. A class
// worth 2,200,000 with target 15 is then at 22%, drift +7, gap -700,000: over a threshold of 5, so
// TRIM 700,000.
Json compute_drift(const Json& policy, const Json& summary) {
  double total = number_member(summary, "total_market_value_thb");
  if (!(total > 0.0)) return empty_drift("empty portfolio");
  double excluded = bucket_value(summary, "real_estate");
  double base = total - excluded;
  // A portfolio of nothing but real estate ends here, before the division by base.
  if (!(base > 0.0)) return empty_drift("no productive NAV");
  double threshold = number_member(policy, "drift_threshold_pct", DEFAULT_DRIFT_THRESHOLD_PCT);

  // Pairs the finished row with its unrounded drift for sorting.
  struct Row {
    Json json;
    double drift = 0.0;
  };
  std::vector<Row> rows;
  std::vector<Suggestion> suggestions;
  bool any_breach = false;
  const Json* targets = json_member(policy, "by_asset_type");
  if (targets && targets->is_object()) {
    // Only classes named in the policy get a row. A class held without a target still counts in
    // the base and so lowers the other percentages.
    for (const auto& [asset_type, target_json] : targets->items()) {
      if (!target_json.is_number() || !std::isfinite(target_json.get<double>())) continue;
      double target = target_json.get<double>();
      double value = bucket_value(summary, asset_type);
      double actual = value / base * 100.0;
      double drift = actual - target;
      double target_value = base * target / 100.0;
      double gap = target_value - value;
      // Compares the unrounded drift: 5.003 is shown as 5.0 yet breaches a threshold of 5, while
      // exactly 5 does not.
      bool breach = std::fabs(drift) > threshold;
      any_breach = any_breach || breach;
      rows.push_back({Json{{"asset_type", asset_type},
                           {"target_pct", target_json},
                           {"actual_pct", rounded_json(actual, 2)},
                           {"drift_pp", rounded_json(drift, 2)},
                           {"actual_thb", rounded_json(value, 2)},
                           {"target_thb", rounded_json(target_value, 2)},
                           {"gap_thb", rounded_json(gap, 2)},
                           {"breach", breach}},
                      drift});
      if (breach) suggestions.push_back({asset_type, gap > 0.0, std::fabs(gap), actual, target_json});
    }
  }
  // Trims come before additions, as they supply the money, and larger amounts come first within
  // each group.
  std::stable_sort(suggestions.begin(), suggestions.end(), [](const Suggestion& a, const Suggestion& b) {
    if (a.add != b.add) return !a.add;
    return a.amount > b.amount;
  });
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return std::fabs(a.drift) > std::fabs(b.drift); });

  Json drift_rows = Json::array();
  for (auto& row : rows) drift_rows.push_back(std::move(row.json));
  Json suggestion_rows = Json::array();
  for (const auto& suggestion : suggestions) suggestion_rows.push_back(suggestion_json(suggestion));

  Json answer = Json::object();
  answer["drift_threshold_pct"] = threshold;
  answer["productive_nav_thb"] = whole_baht_json(base);
  answer["excluded_real_estate_thb"] = whole_baht_json(excluded);
  answer["drift"] = std::move(drift_rows);
  // The plan has to be built before suggestion_rows is moved into the answer on the next line.
  Json plan = funding_plan(suggestion_rows);
  answer["suggestions"] = std::move(suggestion_rows);
  answer["rebalance_plan"] = std::move(plan);
  answer["any_breach"] = any_breach;
  answer["note"] = excluded > 0.0 ? Json("IPS คิดจาก productive NAV เท่านั้น (ไม่นับอสังหา ฿" + baht_grouped(excluded) +
                                         ") — อสังหาคือ illiquid bucket แยกออก")
                                  : Json(nullptr);
  return answer;
}

// The policy is loaded once, so the "ips" shown is the one the drift was measured against. The
// drift keys are merged at the top level, including "error" when there is nothing to measure.
Json rebalance(App& app, std::shared_ptr<const ViewsEntry> views) {
  Json policy = load_policy(app);
  CachedPortfolio portfolio = cached_portfolio(app, std::move(views));
  Json answer = Json{{"ips", policy}, {"summary", portfolio.summary}};
  Json drift = compute_drift(policy, portfolio.summary);
  for (auto& [key, value] : drift.items()) answer[key] = std::move(value);
  return answer;
}

}  // namespace nuvra
