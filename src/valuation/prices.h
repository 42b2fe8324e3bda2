// Price resolution: for one holding, where its price per unit comes from (in its own
// currency), how the outcome is labelled (`price_source`), the error text shown when there
// is none, and whether the price served was a stale fallback.
//
// Contract: resolve_price never throws for a known asset type (provider failures become a
// missing price with an error text); a price counts only when it is finite and above 0.
// It keeps no state of its own and is safe to call from the price pool's threads. The
// stale flags must be read after every price of a recompute was fetched.
#pragma once

#include <optional>
#include <string>

#include "context/app.h"
#include "core/dates.h"
#include "valuation/rows.h"

namespace nuvra {

struct PriceOutcome {
  std::optional<double> price;
  std::string price_source;
  std::optional<std::string> error;
};

PriceOutcome resolve_price(App& app, const Holding& holding);
bool price_is_stale(App& app, const Holding& holding);

// The price of a trade date, used to complete a trade's units or amount; never throws.
// Funds: one direct request to the proxy's NAV path for the 5 days up to `date`; listed
// securities and crypto: the current quote; cash: 1; anything else: none.
std::optional<double> resolve_nav_for_date(App& app, const Holding& holding, CivilDate date);

}  // namespace nuvra
