/*
 * Works out what a bond will still pay between today and a horizon: the dates of its coupons, one
 * net amount shared by them all, and the principal if it falls due in time. The terms are settled
 * first, with defaults for unset ones, and the dates are then walked month by month from whichever
 * end is known.
 */
#include "analytics/calendar_coupons.h"

#include <algorithm>

#include "core/logging.h"
#include "core/numbers.h"

namespace nuvra {
namespace {

constexpr int DEFAULT_FREQUENCY = 2;
constexpr double DEFAULT_FACE = 1000.0;
constexpr double CORPORATE_WITHHOLDING_PCT = 15.0;

}  // namespace

CivilDate coupon_step(CivilDate day, int months) {
  date::year_month target = date::year_month(day.year(), day.month()) + date::months(months);
  CivilDate stepped = target / day.day();
  return stepped.ok() ? stepped : target / date::day(28);
}

std::optional<BondFlows> bond_flows(const Holding& bond, CivilDate today, CivilDate horizon_end) {
  if (!bond.maturity_date || !bond.coupon_rate) return std::nullopt;
  CivilDate maturity = *bond.maturity_date;
  std::int64_t frequency = bond.coupon_frequency.value_or(DEFAULT_FREQUENCY);
  if (frequency <= 0) frequency = DEFAULT_FREQUENCY;
  if (12 % frequency != 0) {
    logger("income")->warn("income.calendar: bond {} pays {} coupons a year, which does not divide 12; "
                           "stepping every {} months",
                           bond.id, frequency, std::max<std::int64_t>(1, 12 / frequency));
  }
  // The division drops the remainder, so 5 coupons a year step by 2 months. For 24 a year it gives
  // 0, and without the minimum of 1 the date loops below would never advance.
  int step = static_cast<int>(std::max<std::int64_t>(1, 12 / frequency));
  double face = bond.face_value.value_or(0.0);
  if (face == 0.0) face = bond.avg_cost_native;
  if (face == 0.0) face = DEFAULT_FACE;
  double withholding = bond.withholding_tax_pct ? *bond.withholding_tax_pct
                       : bond.bond_type.value_or("") == "corporate" ? CORPORATE_WITHHOLDING_PCT
                                                                    : 0.0;
  double rate = *bond.coupon_rate;

  BondFlows flows;
  // 1,000 at 3 % twice a year is 15; less 15 % withholding it is 12.75, and 100 units receive
  // 1,275.
  flows.coupon_amount =
      face * rate / 100.0 / static_cast<double>(frequency) * (1.0 - withholding / 100.0) * bond.quantity;
  flows.note = "from prospectus (contractual) · " + format_fixed(rate, 2) + "% × " + format_fixed(face, 0) + " / " +
               std::to_string(frequency) + "x";
  if (withholding > 0.0) flows.note += " · WHT " + format_fixed(withholding, 0) + "%";

  if (bond.first_coupon_date) {
    CivilDate last = std::min(maturity, horizon_end);
    for (CivilDate day = *bond.first_coupon_date; day <= last; day = coupon_step(day, step)) {
      if (day > today) flows.coupon_dates.push_back(day);
    }
  } else {
    for (CivilDate day = maturity; day > today; day = coupon_step(day, -step)) {
      if (day <= horizon_end) flows.coupon_dates.push_back(day);
    }
    // The walk back from maturity collected the latest date first.
    std::reverse(flows.coupon_dates.begin(), flows.coupon_dates.end());
  }
  if (maturity > today && maturity <= horizon_end) flows.principal = face * bond.quantity;
  return flows;
}

}  // namespace nuvra
