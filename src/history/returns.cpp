/*
 * Builds the returns object for one period or for the whole set. Both routes turn the period into
 * a first date, obtain the points from that date on and pass them to one helper, which combines
 * the time-weighted and money-weighted figures.
 */
#include "history/performance.h"
#include "history/series.h"

namespace nuvra {
namespace {

Json returns_of(const std::string& period, const std::vector<SeriesPoint>& points) {
  if (points.empty()) {
    // An empty period answers with only these five keys; days, the market values and the flow
    // total are absent.
    return Json{{"period", period}, {"twr", nullptr}, {"mwr_annualized", nullptr}, {"start", nullptr}, {"end", nullptr}};
  }
  int days = days_between(points.front().date, points.back().date);
  double flows = 0.0;
  // The first point's flow is left out because its value already contains that money.
  for (std::size_t i = 1; i < points.size(); ++i) flows += points[i].flow;
  auto time_weighted = twr(points);
  std::optional<double> money_weighted;
  // A single positive point would yield two cancelling flows on one date, for which every rate is
  // a root, and mwr_irr would hand back its starting rate of 0.1.
  if (points.size() >= 2) money_weighted = mwr_irr(investor_cash_flows(points));
  return Json{{"period", period},
              {"start", iso_date(points.front().date)},
              {"end", iso_date(points.back().date)},
              {"days", days},
              {"start_mv_thb", points.front().value},
              {"end_mv_thb", points.back().value},
              {"external_flow_thb", flows},
              {"twr", figure_json(time_weighted)},
              {"twr_annualized", figure_json(annualize(time_weighted, days))},
              {"mwr_annualized", figure_json(money_weighted)}};
}

}  // namespace

Json period_returns(App& app, Session& session, const std::string& period) {
  auto first = period_first_date(period, PeriodUse::returns, app.clock().today());
  return returns_of(period, read_portfolio_series(session, first));
}

Json all_periods(App& app, Session& session) {
  // One read of the whole series; each period is a tail of it.
  auto points = read_portfolio_series(session, std::nullopt);
  // Read once, so that all periods are measured from the same day.
  CivilDate today = app.clock().today();
  Json periods = Json::object();
  for (const char* period : {"1M", "3M", "YTD", "1Y", "3Y", "MAX"}) {
    periods[period] = returns_of(period, points_from(points, period_first_date(period, PeriodUse::returns, today)));
  }
  return periods;
}

}  // namespace nuvra
