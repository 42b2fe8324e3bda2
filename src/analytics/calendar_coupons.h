// The contractual cash flows of a Thai bond holding inside a calendar's horizon: its net
// coupons and the repayment of its principal.
//
// Contract:
// - Frequency = the stored `coupon_frequency`, or 2 when unset or not positive; the step is
//   12 / frequency whole months (at least 1). A frequency that does not divide 12 keeps
//   that rule and logs a warning.
// - Face = `face_value`, else the average cost, else 1,000 (zeros fall through).
//   Withholding = `withholding_tax_pct` when set (an explicit 0 included), else 15 % for a
//   "corporate" bond and 0 otherwise. Amount = face × rate ÷ 100 ÷ frequency ×
//   (1 − withholding ÷ 100) × units.
// - Dates step forward from `first_coupon_date` up to the earlier of maturity and the
//   horizon end, keeping those after today; without it they step back from maturity while
//   after today, keeping those up to the horizon end, returned in date order. A step onto a
//   day the month lacks lands on the 28th and later steps go on from that day.
// - The principal (face × units on the maturity date) is there when maturity falls after
//   today and on or before the horizon end.
// A bond without a maturity date or a coupon rate has no flows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/dates.h"
#include "valuation/rows.h"

namespace nuvra {

struct BondFlows {
  std::vector<CivilDate> coupon_dates;
  double coupon_amount = 0.0;  // each coupon, net of withholding
  std::optional<double> principal;
  std::string note;  // "from prospectus (contractual) · 3.00% × 1000 / 2x · WHT 15%"
};

// One coupon step: `months` (negative steps back), the 28th when the day does not exist.
CivilDate coupon_step(CivilDate day, int months);

std::optional<BondFlows> bond_flows(const Holding& bond, CivilDate today, CivilDate horizon_end);

}  // namespace nuvra
