// Computing the holding views: one full valuation of every holding.
//
// Contract (full recompute): loads (on its own short read session) the per-holding inputs in bulk (one
// query each: distributions, previous snapshot prices, property figures) and every holding
// ordered by (asset_type, symbol) in binary collation; then resolves the prices on a pool
// of min(8, N) threads (serially if threads cannot start; no pool for N = 0) while the
// calling thread refreshes the warm exchange rates; reads the stale flags after the pool
// has finished, and converts with one rate per currency.
// `cancel`, when set, stops the pool from starting further look-ups (at shut-down).
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "context/app.h"
#include "store/database.h"
#include "valuation/holding_view.h"
#include "valuation/rows.h"
#include "valuation/sources.h"

namespace nuvra {

struct ComputedViews {
  std::vector<HoldingView> views;
  EffectiveRates rates;  // the rate of every currency used, fallbacks included
};

// `fresh`: the user asked for fresh figures, so rate look-ups that failed lately are tried again.
ComputedViews compute_holding_views(App& app, const ValuationSources& sources, const std::atomic<bool>* cancel = nullptr,
                                    bool fresh = false);

// The views of the listed holdings alone (those that still exist, in answer order), valued
// like a full recompute but converted at `rates` (the other views' rates; a currency not
// in it is converted as usual) and without the rate warm-up. For a write that changed
// only these holdings: every other view stays as it was.
ComputedViews compute_some_views(App& app, const ValuationSources& sources, const std::vector<std::int64_t>& holding_ids,
                                 const EffectiveRates& rates, const std::atomic<bool>* cancel = nullptr);

// The answer order of the views: asset_type, then symbol (binary), then id.
bool holding_comes_before(const Holding& a, const Holding& b);

// The figures a real-estate view takes from the lease and expense ledgers, for one holding
// (used by the in-place rent-period patch).
PropertyFigures property_figures_of(App& app, const ValuationSources& sources, Session& session, std::int64_t holding_id);

// Resolved occupancy of a holding: null for anything but real estate.
std::optional<std::string> resolve_occupancy(const Holding& holding);

}  // namespace nuvra
