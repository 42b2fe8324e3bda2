/*
 * Turns a dated series of portfolio values into return and risk figures, using functions that keep
 * no state between calls. Daily returns feed the chained time-weighted return, which can then be
 * scaled to a year, while the investor's cash flows feed a Newton search for the money-weighted
 * rate. Covariance underlies the standard deviation, and the drawdown comes from one walk over the
 * raw values. Points are compared with their neighbours by position, so a series must arrive in
 * date order.
 */
#include "history/performance_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nuvra {

std::optional<double> finite_or_none(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::vector<double> daily_returns(const std::vector<SeriesPoint>& points) {
  std::vector<double> returns;
  if (points.size() > 1) returns.reserve(points.size() - 1);
  for (std::size_t i = 1; i < points.size(); ++i) {
    double previous = points[i - 1].value;
    // Written as a negation so that a NaN value is skipped too. Skipped pairs make the result
    // shorter than points.size() - 1, so its indexes do not map back to dates.
    if (!(previous > 0)) continue;
    // The flow comes off the later value so that a deposit is not counted as a gain: 100 growing
    // to 160 with 50 paid in gives 110 / 100 - 1 = 0.10.
    returns.push_back((points[i].value - points[i].flow) / previous - 1.0);
  }
  return returns;
}

std::optional<double> twr(const std::vector<SeriesPoint>& points) {
  if (points.size() < 2) return std::nullopt;
  // Returns of 0.10 and -0.05 chain to 1.10 * 0.95 - 1 = 0.045. If every pair was skipped, growth
  // stays 1 and the result is 0, not nullopt.
  double growth = 1.0;
  for (double daily : daily_returns(points)) growth *= 1.0 + daily;
  return finite_or_none(growth - 1.0);
}

std::optional<double> annualize(std::optional<double> total, int days) {
  if (!total || days <= 0) return std::nullopt;
  // A total of 0.02 over 30 days becomes 1.02^12.175 - 1, about 0.27, so short periods are
  // magnified strongly. A total below -1 gives NaN here and therefore nullopt.
  return finite_or_none(std::pow(1.0 + *total, DAYS_PER_YEAR / days) - 1.0);
}

std::vector<DatedAmount> investor_cash_flows(const std::vector<SeriesPoint>& points) {
  std::vector<DatedAmount> flows;
  if (points.empty()) return flows;
  // The opening value counts as money paid in and the closing value as money received. Values 100,
  // 160 (flow 50) and 165 give -100, -50 and +165.
  flows.push_back({points.front().date, -points.front().value});
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].flow != 0.0) flows.push_back({points[i].date, -points[i].flow});
  }
  flows.push_back({points.back().date, points.back().value});
  return flows;
}

namespace {

constexpr double MWR_START = 0.1;
constexpr int MWR_MAX_STEPS = 80;
constexpr double MWR_SLOPE_STEP = 1e-5;
constexpr double MWR_MIN_SLOPE = 1e-12;
constexpr double MWR_LOWEST = -0.99;
constexpr double MWR_HIGHEST = 10.0;
constexpr double MWR_CONVERGED = 1e-9;
constexpr double MWR_ROOT_TOLERANCE = 1.0;  // one baht

struct TimedAmount {
  double years;
  double amount;
};

double npv(const std::vector<TimedAmount>& flows, double rate) {
  // A base of zero or less cannot be discounted with fractional years; infinity makes the finite
  // check in mwr_irr end the search.
  if (rate <= -1.0) return std::numeric_limits<double>::infinity();
  double base = 1.0 + rate;
  double total = 0.0;
  for (const auto& flow : flows) total += flow.amount / std::pow(base, flow.years);
  return total;
}

bool is_root(const std::vector<TimedAmount>& flows, double rate) {
  return std::abs(npv(flows, rate)) < MWR_ROOT_TOLERANCE;
}

}  // namespace

std::optional<double> mwr_irr(const std::vector<DatedAmount>& flows) {
  if (flows.size() < 2) return std::nullopt;
  bool has_positive = false, has_negative = false;
  // For rates above -1 every discount factor is positive, so amounts of one sign can never sum to
  // zero.
  for (const auto& flow : flows) {
    has_positive = has_positive || flow.amount > 0;
    has_negative = has_negative || flow.amount < 0;
  }
  if (!has_positive || !has_negative) return std::nullopt;

  std::vector<TimedAmount> timed;
  timed.reserve(flows.size());
  for (const auto& flow : flows) {
    // Time runs from the first flow, so that flow is not discounted at any rate.
    timed.push_back({days_between(flows.front().date, flow.date) / DAYS_PER_YEAR, flow.amount});
  }
  double rate = MWR_START;
  for (int step = 0; step < MWR_MAX_STEPS; ++step) {
    double value = npv(timed, rate);
    // The slope is a forward difference, which costs a second npv per step but needs no derivative
    // formula.
    double slope = (npv(timed, rate + MWR_SLOPE_STEP) - value) / MWR_SLOPE_STEP;
    // Leaving the loop is not yet a failure: the check after it still accepts the current rate if
    // its value is near enough to zero.
    if (!std::isfinite(value) || !std::isfinite(slope) || std::abs(slope) < MWR_MIN_SLOPE) break;
    // For -100 now and +121 a year later, rate 0.1 has value 10 and slope about -100, so the next
    // rate is about 0.2; later steps close in on 0.21.
    double next = std::clamp(rate - value / slope, MWR_LOWEST, MWR_HIGHEST);
    if (std::abs(next - rate) < MWR_CONVERGED) {
      // Pinned against a bound, the step stops moving without having found a root.
      bool on_bound = next == MWR_LOWEST || next == MWR_HIGHEST;
      if (on_bound && !is_root(timed, next)) return std::nullopt;
      return finite_or_none(next);
    }
    rate = next;
  }
  if (is_root(timed, rate)) return finite_or_none(rate);
  return std::nullopt;
}

double sample_sd(const std::vector<double>& values) {
  return std::sqrt(sample_covariance(values, values));
}

double sample_covariance(const std::vector<double>& a, const std::vector<double>& b) {
  std::size_t count = std::min(a.size(), b.size());
  // This also protects the divisions below, where count - 1 would be zero for one pair and would
  // wrap around for none.
  if (count < 2) return 0.0;
  double mean_a = 0.0, mean_b = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    mean_a += a[i];
    mean_b += b[i];
  }
  mean_a /= count;
  mean_b /= count;
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += (a[i] - mean_a) * (b[i] - mean_b);
  return sum / (count - 1);
}

Drawdown drawdown(const std::vector<SeriesPoint>& points) {
  Drawdown result;
  if (points.empty()) return result;
  double peak = points.front().value;
  // The running peak date is kept apart from the recorded one, so a later high does not alter the
  // dates of the worst fall. Values 100, 120, 90, 130, 117 give a max_dd of -0.25 (120 to 90) and
  // a current_dd of -0.10 (130 to 117).
  CivilDate peak_date = points.front().date;
  result.peak_date = result.trough_date = peak_date;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto& point = points[i];
    if (point.value > peak) {
      peak = point.value;
      peak_date = point.date;
    }
    double fall = peak > 0 ? (point.value - peak) / peak : 0.0;
    // The strict comparison keeps the earliest of equal falls. A series that never falls keeps 0
    // and its first date for both peak and trough.
    if (fall < result.max_dd) {
      result.max_dd = fall;
      result.peak_date = peak_date;
      result.trough_date = point.date;
    }
  }
  result.current_peak_date = peak_date;
  if (peak > 0) result.current_dd = finite_or_none((points.back().value - peak) / peak);
  return result;
}

}  // namespace nuvra
