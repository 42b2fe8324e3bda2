// Risk figures of the portfolio series: volatility, Sharpe and Sortino ratios, drawdowns
// and beta against a ticker's adjusted closes.
#include <cmath>

#include "history/performance.h"
#include "history/series.h"

namespace nuvra {
namespace {

constexpr std::size_t MIN_RISK_SNAPSHOTS = 5;
constexpr std::size_t MIN_BETA_PAIRS = 5;

// A missing numerator passes through as nullopt, so callers can chain figures without testing each
// one.
std::optional<double> ratio(std::optional<double> numerator, double divisor) {
  if (!numerator || divisor == 0.0) return std::nullopt;
  return finite_or_none(*numerator / divisor);
}

// Beta needs more than five dates with both a snapshot and a close, and at least five
// return pairs over consecutive such dates whose earlier values are both positive.
std::optional<double> beta(const std::vector<SeriesPoint>& points, const std::vector<DailyClose>& closes) {
  // The pointer refers into the caller's points, which stay unchanged while the list is in use.
  struct Common {
    const SeriesPoint* point;
    double close;
  };
  std::vector<Common> common;
  // Both lists are walked forward together and j never moves back, so snapshots and closes must
  // both be in ascending date order. Snapshots on days 1, 2 and 4 with closes on days 1, 3 and 4
  // leave days 1 and 4 in common.
  std::size_t j = 0;
  for (const auto& close : closes) {
    while (j < points.size() && points[j].date < close.date) ++j;
    if (j < points.size() && points[j].date == close.date) common.push_back({&points[j], close.close});
  }
  // Returns need a predecessor, so five pairs take at least six common dates.
  if (common.size() <= MIN_BETA_PAIRS) return std::nullopt;
  std::vector<double> portfolio, market;
  for (std::size_t i = 1; i < common.size(); ++i) {
    const auto& before = common[i - 1];
    // The pair is dropped from both lists at once; the covariance matches them by index, so they
    // must stay the same length.
    if (!(before.point->value > 0) || !(before.close > 0)) continue;
    portfolio.push_back((common[i].point->value - common[i].point->flow) / before.point->value - 1.0);
    market.push_back(common[i].close / before.close - 1.0);
  }
  if (portfolio.size() < MIN_BETA_PAIRS) return std::nullopt;
  // Covariance over the market's own variance. If the market variance is exactly zero, ratio gives
  // nullopt.
  return ratio(sample_covariance(portfolio, market), sample_covariance(market, market));
}

// Scales the fractions to percent, so -0.25 becomes -25, and keeps a missing current drawdown as
// null.
Json drawdown_json(const std::vector<SeriesPoint>& points) {
  Drawdown figures = drawdown(points);
  return Json{{"max_dd_pct", figures.max_dd * 100.0},
              {"peak_date", iso_date(figures.peak_date)},
              {"trough_date", iso_date(figures.trough_date)},
              {"current_dd_pct", figure_json(figures.current_dd ? std::optional(*figures.current_dd * 100.0) : std::nullopt)},
              {"current_peak_date", iso_date(figures.current_peak_date)}};
}

}  // namespace

Json compute_risk(App& app, Session& session, const std::string& period, const std::string& ticker) {
  auto points = read_portfolio_series(session, period_first_date(period, PeriodUse::risk, app.clock().today()));
  // Returning here also meets the precondition of drawdown, which needs at least one point, and
  // avoids a price request for a series too short to use.
  if (points.size() < MIN_RISK_SNAPSHOTS) return Json{{"error", "not enough snapshots (need ≥5 days)"}, {"period", period}};

  auto returns = daily_returns(points);
  double vol_daily = sample_sd(returns);
  // Variance grows in proportion to time, so deviation grows with its square root: a daily 0.01
  // becomes about 0.159 a year.
  double vol_annualized = vol_daily * std::sqrt(TRADING_DAYS_PER_YEAR);
  // The same chaining as twr, run over the returns already at hand.
  double growth = 1.0;
  for (double daily : returns) growth *= 1.0 + daily;
  auto total = finite_or_none(growth - 1.0);
  int days = days_between(points.front().date, points.back().date);
  auto annualized = annualize(total, days);
  std::optional<double> excess;
  // If the annualized return is missing, excess stays empty and both ratios become null. A return
  // of 0.095 leaves 0.08, which over a volatility of 0.16 gives a Sharpe ratio of 0.5.
  if (annualized) excess = *annualized - RISK_FREE_RATE;

  std::vector<double> losses;
  for (double daily : returns) {
    if (daily < 0) losses.push_back(daily);
  }
  // The deviation is taken about the mean of the losing days. With fewer than two of them it is 0,
  // which ratio turns into a null Sortino figure.
  double downside = losses.size() >= 2 ? sample_sd(losses) * std::sqrt(TRADING_DAYS_PER_YEAR) : 0.0;
  // Only beta uses these closes, so a failed fetch leaves a null beta and the other figures
  // intact.
  auto closes = fetch_closes(app, ticker, points.front().date, points.back().date);

  return Json{{"period", period},
              {"start", iso_date(points.front().date)},
              {"end", iso_date(points.back().date)},
              {"obs_days", returns.size()},
              {"vol_daily", figure_json(vol_daily)},
              {"vol_annualized", figure_json(vol_annualized)},
              {"vol_annualized_pct", figure_json(vol_annualized * 100.0)},
              {"total_return", figure_json(total)},
              {"annualized_return", figure_json(annualized)},
              {"sharpe_ratio", figure_json(ratio(excess, vol_annualized))},
              {"sortino_ratio", figure_json(ratio(excess, downside))},
              {"max_drawdown", drawdown_json(points)},
              {"beta_vs_benchmark", figure_json(beta(points, closes))},
              {"benchmark_ticker", ticker},
              {"risk_free_used", RISK_FREE_RATE},
              {"risk_free_source", "fallback (no snapshot)"}};
}

}  // namespace nuvra
