// Stress scenarios: the current holding views revalued under a return per asset type and a
// change in the baht against every foreign currency.
//
// Contract: pure functions of the views they are given; nothing is read or stored. Shocks
// are fractions (-0.40 = -40 %); `fx_thb_strengthen_pct` is a fraction too, positive
// lowering every holding whose currency is not THB. Asset types without a shock move by
// the exchange-rate shock only. Rows are sorted by delta ascending (largest loss first),
// ties keeping the views' order; amounts and percentages are rounded to 2 decimals, the
// totals summed from the unrounded values. A zero total gives `total_delta_pct` 0.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "valuation/holding_view_list.h"

namespace nuvra {

struct StressShocks {
  std::map<std::string, double> by_class;  // asset type -> return
  double fx_thb_strengthen_pct = 0.0;
};

struct StressScenario {
  std::string key;
  std::string label;
  StressShocks shocks;
};

// The built-in scenarios, in their fixed order.
const std::vector<StressScenario>& stress_scenarios();

// The result fields: totals and one row per holding.
Json apply_scenario(const HoldingViewList& holdings, const StressShocks& shocks);
// `scenario`, `label`, `shocks` and the result; an unknown key gives `error` and `available`.
Json run_named_scenario(const std::string& name, const HoldingViewList& holdings);
// `scenarios`: each key's `label` and result, in table order.
Json run_all_scenarios(const HoldingViewList& holdings);

// A custom-shock body: an object with optional `by_class` (an object of numbers) and
// `fx_thb_strengthen_pct` (a number). Anything else throws ValidationError (422).
StressShocks parse_custom_shocks(const Json& body);
// Equal for equal shocks, different otherwise (exact numbers).
std::string shocks_key(const StressShocks& shocks);

}  // namespace nuvra
