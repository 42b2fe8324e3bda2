/*
 * Prices the Thai bond holdings and reports them as JSON, one row for each bond plus portfolio
 * totals. The yield solver and the duration share one model: equal half-yearly coupons, with the
 * face repaid at the last one. The yield found for a bond is passed on to its duration, so a bond
 * without a yield has no duration either. Rows and totals are gathered in one pass over the sorted
 * bonds.
 */
#include "analytics/bonds_analytics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numbers.h"

namespace nuvra {
namespace {

constexpr const char* MISSING_MATURITY_NOTE = "กรอก maturity_date + coupon_rate + face_value เพื่อให้คำนวณได้";

struct CashFlows {
  double coupon = 0.0;  // per half-year
  double face = 0.0;
  long periods = 0;
};

std::optional<CashFlows> cash_flows(double face, double coupon_rate_pct, double years) {
  if (face <= 0.0 || years <= 0.0) return std::nullopt;
  // 2.25 years gives 4.5 and so 4 periods; a quarter of a year or less rounds to 0 and leaves no
  // flows to price.
  long periods = std::lrint(years * 2.0);  // the default rounding mode: halves to even
  if (periods <= 0) return std::nullopt;
  return CashFlows{face * coupon_rate_pct / 100.0 / 2.0, face, periods};
}

double price_error(const CashFlows& flows, double price, double yield) {
  double p = yield / 2.0;
  // Here the discount base is zero or negative. Infinity fails the solver's finite checks, so it
  // ends with nullopt instead of a meaningless yield.
  if (p <= -1.0) return std::numeric_limits<double>::infinity();
  double value = 0.0;
  for (long t = 1; t <= flows.periods; ++t) value += flows.coupon / std::pow(1.0 + p, static_cast<double>(t));
  value += flows.face / std::pow(1.0 + p, static_cast<double>(flows.periods));
  return value - price;
}

// Six months earlier; a day the target month lacks becomes the 28th.
CivilDate six_months_back(CivilDate day) {
  // Stepping the year and month alone leaves the day to the check below: 31 August becomes 31
  // February, which does not exist, and so 28 February, in a leap year too.
  auto month = date::year_month{day.year(), day.month()} - date::months{6};
  CivilDate same{month.year(), month.month(), day.day()};
  return same.ok() ? same : CivilDate{month.year(), month.month(), date::day{28}};
}

Json number_or_null(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

std::optional<double> yield_to_maturity(double price, double face, double coupon_rate_pct, double years) {
  auto flows = cash_flows(face, coupon_rate_pct, years);
  if (!flows) return std::nullopt;
  constexpr double STEP = 1e-6;
  // A bond bought at face yields its coupon rate, so this start is already the answer there and
  // lies near it for prices close to face.
  double y = coupon_rate_pct / 100.0;
  for (int i = 0; i < 60; ++i) {
    double error = price_error(*flows, price, y);
    double slope = (price_error(*flows, price, y + STEP) - error) / STEP;
    if (!std::isfinite(slope) || std::fabs(slope) < 1e-12) break;
    // The lower bound keeps 1 + p at 0.75 or more, so the next pricing has a positive base to
    // divide by.
    double next = std::clamp(y - error / slope, -0.5, 2.0);
    if (std::fabs(next - y) < 1e-8) return next;
    y = next;
  }
  double error = price_error(*flows, price, y);
  if (std::isfinite(error) && std::fabs(error) < 0.1) return y;
  return std::nullopt;
}

std::optional<double> modified_duration(double face, double coupon_rate_pct, double years, double yield) {
  auto flows = cash_flows(face, coupon_rate_pct, years);
  double p = yield / 2.0;
  if (!flows || p <= -1.0) return std::nullopt;
  double weighted = 0.0;
  double total = 0.0;
  for (long t = 1; t <= flows->periods; ++t) {
    double cash = flows->coupon + (t == flows->periods ? flows->face : 0.0);
    double present = cash / std::pow(1.0 + p, static_cast<double>(t));
    weighted += static_cast<double>(t) * present;
    total += present;
  }
  // Written as a negation so that a NaN total is refused as well.
  if (!(total > 0.0)) return std::nullopt;
  // The weights count half-years, hence the division by 2. With no coupon, 2 years and a 4 %
  // yield, the mean is 4 periods or 2 years, and the result is 2 / 1.02, about 1.96.
  double macaulay = weighted / total / 2.0;
  return macaulay / (1.0 + p);
}

CivilDate next_coupon_date(CivilDate maturity, CivilDate today) {
  CivilDate next = maturity;
  // `next` trails one step behind, so it ends on the earliest date still after today. With
  // maturity on 15 September next year and today 1 May, the steps stop at 15 March this year and
  // the result is 15 September this year. A coupon due today is not counted as next.
  for (CivilDate day = maturity; day > today; day = six_months_back(day)) next = day;
  return next;
}

Json bonds_analytics(const HoldingViewList& views, CivilDate today) {
  std::vector<const HoldingView*> bonds;
  for (const auto& view : views) {
    if (view.holding.asset_type == "thai_bond") bonds.push_back(&view);
  }
  std::stable_sort(bonds.begin(), bonds.end(), [](const HoldingView* a, const HoldingView* b) {
    const auto& x = a->holding.maturity_date;
    const auto& y = b->holding.maturity_date;
    // Dated bonds go before undated ones; two undated ones compare equal, so the stable sort keeps
    // them in the order of the views.
    if (x.has_value() != y.has_value()) return x.has_value();
    return x && *x < *y;
  });
  Json list = Json::array();
  double coupon_thb = 0.0;
  double duration_weighted = 0.0;
  double duration_weight = 0.0;
  bool any_duration = false;
  for (const HoldingView* view : bonds) {
    const Holding& holding = view->holding;
    std::string name = holding.display_name.empty() ? holding.symbol : holding.display_name;
    if (!holding.maturity_date) {
      list.push_back(Json{{"holding_id", holding.id},
                          {"symbol", holding.symbol},
                          {"name", name},
                          {"missing", Json::array({"maturity_date"})},
                          {"note", MISSING_MATURITY_NOTE}});
      continue;
    }
    std::int64_t days = days_between(today, *holding.maturity_date);
    double years = static_cast<double>(days) / 365.25;
    double face = holding.face_value.value_or(0.0) != 0.0 ? *holding.face_value : 1000.0;
    double price = holding.avg_cost_native != 0.0 ? holding.avg_cost_native : face;
    std::optional<double> rate = holding.coupon_rate;
    std::optional<double> ytm;
    std::optional<double> duration;
    if (rate && *rate > 0.0 && years > 0.0) {
      ytm = yield_to_maturity(price, face, *rate, years);
      if (ytm) duration = modified_duration(face, *rate, years, *ytm);
    }
    std::optional<double> annual_coupon;
    if (rate) annual_coupon = face * *rate / 100.0 * holding.quantity;
    std::optional<std::int64_t> next_coupon_days;
    if (rate && *rate > 0.0) next_coupon_days = days_between(today, next_coupon_date(*holding.maturity_date, today));
    Json missing = Json::array();
    if (!holding.coupon_rate) missing.push_back("coupon_rate");
    if (!holding.face_value) missing.push_back("face_value");
    if (annual_coupon) coupon_thb += *annual_coupon * view->fx_to_thb;
    if (duration) {
      any_duration = true;
      // Each duration weighs as much as its units × face: 2 years on 100,000 and 4 years on
      // 300,000 average to 3.5. Bonds without a duration stay out of both sums.
      duration_weighted += *duration * holding.quantity * face;
      duration_weight += holding.quantity * face;
    }
    list.push_back(Json{{"holding_id", holding.id},
                        {"symbol", holding.symbol},
                        {"name", name},
                        {"quantity", holding.quantity},
                        {"coupon_rate_pct", number_or_null(rate)},
                        {"maturity_date", iso_date(*holding.maturity_date)},
                        {"face_value", face},
                        {"days_to_maturity", days},
                        {"years_to_maturity", round_to(years, 2)},
                        {"ytm_pct", ytm ? Json(round_to(*ytm * 100.0, 3)) : Json(nullptr)},
                        {"modified_duration", duration ? Json(round_to(*duration, 2)) : Json(nullptr)},
                        {"next_coupon_in_days", next_coupon_days ? Json(*next_coupon_days) : Json(nullptr)},
                        {"annual_coupon_income_native", number_or_null(annual_coupon)},
                        {"ccy", holding.native_ccy},
                        {"missing", std::move(missing)}});
  }
  // Read before the list is moved into the result, after which there is nothing left to count.
  std::size_t count = list.size();
  Json weighted = any_duration && duration_weight != 0.0 ? Json(round_to(duration_weighted / duration_weight, 2)) : Json(nullptr);
  return Json{{"today", iso_date(today)},
              {"bonds", std::move(list)},
              {"count", count},
              {"total_annual_coupon_thb", round_to(coupon_thb, 2)},
              {"weighted_duration", weighted}};
}

}  // namespace nuvra
