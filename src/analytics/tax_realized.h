// Realised gains from sales and the US shares whose dividends are withheld.
//
// Contract:
// - realized_gains: every "sell" in state "executed" (ordered or settled sells are not
//   realised), by order date then id; with `year`, those whose order date falls in it.
//   Units and proceeds are absolute values; the cost basis is units × the holding's current
//   average cost. When that average cost is 0 (everything was sold, which resets it) or the
//   holding is gone, the cost basis and gain are null and the row is left out of the gain
//   total, since the whole proceeds would otherwise read as gain. Totals add the rows'
//   native amounts whatever their currencies.
// - withholding: every us_equity holding with its 15 % treaty rate.
#pragma once

#include <optional>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"

namespace nuvra {

Json realized_gains(Session& session, std::optional<int> year);
Json withholding_list(Session& session);

}  // namespace nuvra
