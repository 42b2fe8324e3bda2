// The investment policy (target percent per asset type and a drift threshold) kept in
// ips.json in the active data folder, and the drift of the portfolio from it.
//
// Contract:
// - `load_policy` returns the stored object, or the default policy when the file is absent
//   or unreadable (the default is never written; an unreadable file is kept until a save).
// - `save_policy` checks the body (an object; `by_asset_type` an object of asset type ->
//   finite number 0-100 summing to 100 ± 0.5; `drift_threshold_pct`, when present, a
//   positive finite number) and writes it as it is; a refused body (400) writes nothing.
// - `compute_drift` measures the classes on the productive base (the total without real
//   estate); it reads nothing but its arguments.
#pragma once

#include <memory>
#include <string>

#include "context/app.h"
#include "core/json.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

inline constexpr double DEFAULT_DRIFT_THRESHOLD_PCT = 5.0;

Json default_policy();
Json load_policy(App& app);
Json save_policy(App& app, const Json& policy);
// Names the stored policy's present content (see SideFile::version).
std::string policy_version(App& app);

// {drift_threshold_pct, productive_nav_thb, excluded_real_estate_thb, drift, suggestions,
//  rebalance_plan, any_breach, note}, or {error, drift: [], suggestions: []}.
Json compute_drift(const Json& policy, const Json& summary);

// The funding plan of sorted ADD/TRIM suggestions: trims (cash first) fund the additions.
Json funding_plan(const Json& suggestions);

// GET /rebalance over these views: {ips, summary, ...the drift answer}.
Json rebalance(App& app, std::shared_ptr<const ViewsEntry> views);

}  // namespace nuvra
