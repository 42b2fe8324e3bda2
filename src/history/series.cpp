/*
 * Supplies the inputs that the performance figures share: a period becomes a first date, the
 * snapshots from that date are loaded in order, and market closes are fetched to set beside them.
 * The cut by date can be made in the query or, for a caller already holding the series, in memory.
 * In both cases a missing first date means no cut.
 */
#include "history/series.h"

#include <algorithm>

#include "core/logging.h"
#include "providers/yahoo_client.h"

namespace nuvra {

std::optional<CivilDate> period_first_date(const std::string& period, PeriodUse use, CivilDate today) {
  // Periods are fixed counts of calendar days, so "1M" is 30 days back whatever the month's
  // length.
  auto back = [&](int days) { return std::optional<CivilDate>(add_days(today, -days)); };
  if (period == "1M") return use == PeriodUse::risk ? back(3650) : back(30);
  if (period == "3M") return back(90);
  // The year starts from its own first snapshot, not from the last one of December.
  if (period == "YTD") return CivilDate(today.year(), date::January, date::day(1));
  if (period == "1Y") return back(365);
  if (period == "3Y") return back(1095);
  // Without a default label, compilers that check enum switches can warn when a new use is added
  // but not handled.
  switch (use) {
    case PeriodUse::returns: return std::nullopt;
    case PeriodUse::benchmark: return back(1825);
    case PeriodUse::risk: return back(3650);
  }
  return std::nullopt;
}

std::vector<SeriesPoint> read_portfolio_series(Session& session, std::optional<CivilDate> first) {
  std::string sql = "SELECT snapshot_date, total_mv_thb, net_external_flow_thb FROM portfolio_snapshot";
  // ISO dates sort as text in calendar order, so a plain comparison works. The same test on first
  // guards the bind below, keeping marks and values in step.
  if (first) sql += " WHERE snapshot_date >= ?";
  sql += " ORDER BY snapshot_date";
  Statement statement = session.prepare(sql);
  if (first) statement.bind(1, iso_date(*first));
  std::vector<SeriesPoint> points;
  while (statement.step()) {
    // Only the first ten characters are parsed, so a time after the date does no harm; a row whose
    // date cannot be read is skipped.
    auto day = parse_iso_date(statement.get_text("snapshot_date").substr(0, 10));
    if (!day) continue;
    points.push_back({*day, statement.get_double("total_mv_thb"), statement.get_double("net_external_flow_thb")});
  }
  return points;
}

std::vector<SeriesPoint> points_from(const std::vector<SeriesPoint>& points, std::optional<CivilDate> first) {
  if (!first) return points;
  // A binary search, correct only while points are in ascending date order.
  auto start = std::lower_bound(points.begin(), points.end(), *first,
                                [](const SeriesPoint& point, CivilDate day) { return point.date < day; });
  return {start, points.end()};
}

Json figure_json(std::optional<double> value) {
  if (!value) return nullptr;
  // Some callers pass raw doubles, so the finite check is made here as well; JSON has no NaN or
  // infinity.
  auto finite = finite_or_none(*value);
  return finite ? Json(*finite) : Json(nullptr);
}

std::vector<DailyClose> fetch_closes(App& app, const std::string& ticker, CivilDate first, CivilDate last) {
  try {
    return app.service<YahooClient>().daily_closes_between(ticker, first, last, true);
  } catch (const std::exception& error) {
    logger("portfolio.analytics")->warn("closes for {} unavailable: {}", ticker, error.what());
    return {};
  }
}

}  // namespace nuvra
