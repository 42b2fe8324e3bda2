/*
 * Revalues a list of holdings under a set of shocks and reports the change per holding and in
 * total. The shocks come either from the fixed table of scenarios or from a request body checked
 * by parse_custom_shocks. Both end in apply_scenario, which does all the arithmetic; the functions
 * for one scenario and for all of them only add labels around its result. The only lasting state
 * is the scenario table, built once and then read.
 */
#include "analytics/stress_scenarios.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/numbers.h"

namespace nuvra {
namespace {

// Shocks are given by position, as fractions, with the currency shock last. The class names must
// equal the holdings' asset_type exactly, since apply_scenario looks them up by that text.
StressScenario scenario(std::string key, std::string label, double us, double sg, double fund, double bond,
                        double cash, double gold, double property, double fx) {
  StressShocks shocks;
  shocks.by_class = {{"us_equity", us},   {"sg_equity", sg}, {"mutual_fund", fund},     {"thai_bond", bond},
                     {"cash", cash},      {"gold_physical", gold}, {"real_estate", property}};
  shocks.fx_thb_strengthen_pct = fx;
  return {std::move(key), std::move(label), std::move(shocks)};
}

// JSON has no NaN or infinity, so a value that overflowed is shown as null.
Json rounded(double value) { return std::isfinite(value) ? Json(round_to(value, 2)) : Json(nullptr); }

Json shocks_json(const StressScenario& scenario) {
  Json by_class = Json::object();
  for (const auto& [type, value] : scenario.shocks.by_class) by_class[type] = value;
  return {{"label", scenario.label}, {"by_class", by_class},
          {"fx_thb_strengthen_pct", scenario.shocks.fx_thb_strengthen_pct}};
}

// The pointer refers into the static scenario table and stays valid for the life of the program.
// Keys are compared with case.
const StressScenario* find_scenario(const std::string& key) {
  for (const auto& scenario : stress_scenarios()) {
    if (scenario.key == key) return &scenario;
  }
  return nullptr;
}

struct Row {
  Json json;
  // The unrounded change, kept beside the JSON for sorting, where the same amount is rounded or
  // null.
  double delta = 0.0;
};

}  // namespace

const std::vector<StressScenario>& stress_scenarios() {
  static const std::vector<StressScenario> scenarios = {
      scenario("GFC_2008", "Global Financial Crisis (Oct 2007 → Mar 2009, ~17 months)", -0.55, -0.50, -0.45, 0.08,
               0.0, 0.25, -0.15, -0.05),
      scenario("COVID_2020", "COVID flash crash (Feb–Mar 2020, ~5 weeks)", -0.34, -0.30, -0.28, 0.05, 0.0, 0.10,
               -0.05, 0.06),
      scenario("BOND_2022", "Bond rout 2022 (rate hikes, both stocks + bonds down)", -0.25, -0.15, -0.20, -0.18, 0.0,
               -0.05, -0.10, 0.12),
      scenario("BLACK_MONDAY_1987", "Black Monday Oct 1987 (single-day equity crash)", -0.22, -0.20, -0.18, 0.02,
               0.0, 0.05, -0.02, 0.0),
      scenario("TAPER_TANTRUM_2013", "Taper Tantrum 2013 — bond + EM equity sold off", -0.06, -0.10, -0.08, -0.12,
               0.0, -0.15, -0.05, 0.08),
      scenario("USDTHB_SHOCK_1997", "Thai baht devaluation 1997 (THB went 25→55 in 6 months)", -0.10, -0.30, -0.50,
               -0.20, 0.0, 0.05, -0.40, 1.0),
      scenario("MELT_UP_NEUTRAL", "Bull market continuation (+15% equity scenario)", 0.15, 0.12, 0.13, -0.02, 0.0,
               -0.05, 0.05, -0.02),
  };
  return scenarios;
}

Json apply_scenario(const HoldingViewList& holdings, const StressShocks& shocks) {
  double before_total = 0.0, after_total = 0.0;
  std::vector<Row> rows;
  rows.reserve(holdings.size());
  for (const auto& view : holdings) {
    const auto& holding = view.holding;
    // A holding without a market value counts as 0: it still gets a row, with its percentages, but
    // adds nothing to the totals.
    double before = view.market_value_thb.value_or(0.0);
    auto found = shocks.by_class.find(holding.asset_type);
    double class_shock = found != shocks.by_class.end() ? found->second : 0.0;
    // The sign turns round, since a stronger baht makes foreign holdings worth less in baht. The
    // test for zero avoids negating 0.0, which would give -0.0 and show as such in the answer.
    double fx_impact = holding.native_ccy != "THB" && shocks.fx_thb_strengthen_pct != 0.0
                           ? -shocks.fx_thb_strengthen_pct
                           : 0.0;
    // The two shocks multiply rather than add. With a class shock of -0.25 and a baht 0.12
    // stronger, 0.75 * 0.88 - 1 = -0.34, so 1,000 THB becomes 660; adding them would give -0.37.
    double combined = (1.0 + class_shock) * (1.0 + fx_impact) - 1.0;
    double after = before * (1.0 + combined);
    before_total += before;
    after_total += after;
    Json row = {{"holding_id", holding.id},
                {"symbol", holding.symbol},
                {"asset_type", holding.asset_type},
                {"ccy", holding.native_ccy},
                {"mv_before_thb", rounded(before)},
                {"mv_after_thb", rounded(after)},
                {"delta_thb", rounded(after - before)},
                {"delta_pct", rounded(combined * 100.0)},
                {"class_shock_pct", rounded(class_shock * 100.0)},
                {"fx_impact_pct", rounded(fx_impact * 100.0)}};
    rows.push_back({std::move(row), after - before});
  }
  // Sorts by the unrounded change, so two losses that look equal after rounding may still have a
  // fixed order between them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.delta < b.delta; });
  Json list = Json::array();
  for (auto& row : rows) list.push_back(std::move(row.json));
  double delta_total = after_total - before_total;
  return {{"total_mv_before_thb", rounded(before_total)},
          {"total_mv_after_thb", rounded(after_total)},
          {"total_delta_thb", rounded(delta_total)},
          {"total_delta_pct", before_total != 0.0 ? rounded(delta_total / before_total * 100.0) : Json(0.0)},
          {"rows", std::move(list)}};
}

// An unknown name is answered with an ordinary object listing the valid keys; nothing is thrown.
Json run_named_scenario(const std::string& name, const HoldingViewList& holdings) {
  const StressScenario* scenario = find_scenario(name);
  if (!scenario) {
    Json available = Json::array();
    for (const auto& known : stress_scenarios()) available.push_back(known.key);
    return {{"error", "unknown scenario " + name}, {"available", available}};
  }
  Json answer = {{"scenario", scenario->key}, {"label", scenario->label}, {"shocks", shocks_json(*scenario)}};
  Json result = apply_scenario(holdings, scenario->shocks);
  // The result's members join the same object as the labels. Their names must stay different from
  // "scenario", "label" and "shocks", or they would overwrite them.
  for (auto& [key, value] : result.items()) answer[key] = std::move(value);
  return answer;
}

Json run_all_scenarios(const HoldingViewList& holdings) {
  Json scenarios = Json::object();
  for (const auto& scenario : stress_scenarios()) {
    Json entry = {{"label", scenario.label}};
    Json result = apply_scenario(holdings, scenario.shocks);
    for (auto& [key, value] : result.items()) entry[key] = std::move(value);
    scenarios[scenario.key] = std::move(entry);
  }
  return {{"scenarios", std::move(scenarios)}};
}

// The map iterates in key order, so the order in which a request lists its asset types does not
// change the text. The currency shock always stands last, outside the pairs.
std::string shocks_key(const StressShocks& shocks) {
  Json key = Json::array();
  for (const auto& [type, value] : shocks.by_class) key.push_back(Json::array({type, value}));
  key.push_back(shocks.fx_thb_strengthen_pct);
  return dump_json(key);
}

// Field errors are collected and thrown together, so one reply names every bad field. A member
// that is missing or null means no shock.
StressShocks parse_custom_shocks(const Json& body) {
  std::vector<FieldError> errors;
  StressShocks shocks;
  // Thrown at once, because without an object there are no members to check.
  if (!body.is_object()) throw ValidationError(field_errors::type_error(Json::array({"body"}), "dict_type"));
  // Whole numbers pass too and are read as double; a number written as a string or a boolean does
  // not.
  auto finite_number = [](const Json& value) { return value.is_number() && std::isfinite(value.get<double>()); };
  if (const Json* by_class = json_member(body, "by_class"); by_class && !by_class->is_null()) {
    if (!by_class->is_object()) {
      errors.push_back(field_errors::type_error(Json::array({"body", "by_class"}), "dict_type"));
    } else {
      for (const auto& [type, value] : by_class->items()) {
        if (finite_number(value)) {
          shocks.by_class[type] = value.get<double>();
        } else {
          errors.push_back(field_errors::type_error(Json::array({"body", "by_class", type}), "float_parsing"));
        }
      }
    }
  }
  if (const Json* fx = json_member(body, "fx_thb_strengthen_pct"); fx && !fx->is_null()) {
    if (finite_number(*fx)) {
      shocks.fx_thb_strengthen_pct = fx->get<double>();
    } else {
      errors.push_back(field_errors::type_error(Json::array({"body", "fx_thb_strengthen_pct"}), "float_parsing"));
    }
  }
  if (!errors.empty()) throw ValidationError(std::move(errors));
  return shocks;
}

}  // namespace nuvra
