// The arithmetic of returns and risk over a daily portfolio series, free of any database or
// network access so each figure can be checked by hand.
//
// Contract:
// - A point is one portfolio snapshot: its date, total market value and net external flow
//   (money added (+) or taken out (-) that day). Series are oldest first, one point a date.
// - Daily return of point i: (value_i - flow_i) / value_{i-1} - 1; pairs whose earlier value
//   is 0 or less are skipped. The first point's flow is never used.
// - Every figure is either a finite number or nullopt: a zero divisor, a negative base under
//   a fractional power or an overflow gives nullopt, never NaN or infinity.
#pragma once

#include <optional>
#include <vector>

#include "core/dates.h"

namespace nuvra {

struct SeriesPoint {
  CivilDate date;
  double value = 0.0;
  double flow = 0.0;
};

struct DatedAmount {
  CivilDate date;
  double amount = 0.0;
};

inline constexpr double DAYS_PER_YEAR = 365.25;
inline constexpr double TRADING_DAYS_PER_YEAR = 252.0;
inline constexpr double RISK_FREE_RATE = 0.015;

std::optional<double> finite_or_none(double value);

std::vector<double> daily_returns(const std::vector<SeriesPoint>& points);
// Product of (1 + daily return) - 1; nullopt with fewer than two points.
std::optional<double> twr(const std::vector<SeriesPoint>& points);
// (1 + total)^(365.25 / days) - 1; nullopt when days <= 0 or the result is not finite.
std::optional<double> annualize(std::optional<double> total, int days);

// The investor's cash flows: -first value, -flow of every later non-zero flow, +last value.
std::vector<DatedAmount> investor_cash_flows(const std::vector<SeriesPoint>& points);
// The annual rate whose net present value of `flows` is zero (Newton from 0.1, rates kept
// within -0.99..10). Nullopt without a sign change, without a root found, or when the
// search ends on a bound with the value still a baht or more from zero.
std::optional<double> mwr_irr(const std::vector<DatedAmount>& flows);

// Sample standard deviation (divisor n - 1); 0 with fewer than two values.
double sample_sd(const std::vector<double>& values);
// Sample covariance of two equally long lists; 0 with fewer than two pairs.
double sample_covariance(const std::vector<double>& a, const std::vector<double>& b);

struct Drawdown {
  double max_dd = 0.0;  // fraction, 0 or below
  CivilDate peak_date;
  CivilDate trough_date;
  std::optional<double> current_dd;  // nullopt when the current peak is not positive
  CivilDate current_peak_date;
};
// Over raw values (flows not taken out); needs at least one point.
Drawdown drawdown(const std::vector<SeriesPoint>& points);

}  // namespace nuvra
