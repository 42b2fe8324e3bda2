// Bond analytics of the Thai bond holdings: time to maturity, yield to maturity on the
// purchase price, modified duration, the next coupon and the yearly coupon income.
//
// Contract:
// - Yield and duration assume two coupons a year whatever the bond's own frequency. The
//   yield is found by Newton's method from the coupon rate (at most 60 steps, forward
//   difference of 1e-6, each step clamped to [-0.5, 2], done when it moves less than 1e-8;
//   otherwise the last value only when its price error is below 0.1).
// - The next coupon steps back six months at a time from the maturity date while the date
//   is after today; a day the month lacks becomes the 28th and later steps keep it. A matured
//   bond's next coupon is its maturity (days negative).
// - The list is ordered by maturity date, bonds without one last. weighted_duration is
//   null when no bond has a duration or their units × face sum to 0.
#pragma once

#include <optional>
#include <vector>

#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"
#include "valuation/holding_view_list.h"

namespace nuvra {

// Yearly yield as a fraction, or nullopt.
std::optional<double> yield_to_maturity(double price, double face, double coupon_rate_pct, double years);
std::optional<double> modified_duration(double face, double coupon_rate_pct, double years, double yield);
CivilDate next_coupon_date(CivilDate maturity, CivilDate today);
Json bonds_analytics(const HoldingViewList& views, CivilDate today);

}  // namespace nuvra
