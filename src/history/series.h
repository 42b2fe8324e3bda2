// Reading the portfolio series for a period, and the first date each computation's period
// names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "history/performance_math.h"
#include "providers/yahoo_client.h"
#include "store/database.h"

namespace nuvra {

enum class PeriodUse { returns, benchmark, risk };

// The first date of `period` ("1M", "3M", "YTD", "1Y", "3Y", "MAX"; any other text reads as
// "MAX") for one computation; nullopt: every snapshot. The periods differ by use: the risk
// figures read ten years for "1M" and "MAX", the benchmark five years for "MAX".
std::optional<CivilDate> period_first_date(const std::string& period, PeriodUse use, CivilDate today);

// Portfolio snapshots from `first` on (all when nullopt), oldest first: date, total market
// value, net external flow (null as 0). One query.
std::vector<SeriesPoint> read_portfolio_series(Session& session, std::optional<CivilDate> first);
// The points of `points` dated `first` or later (all when nullopt).
std::vector<SeriesPoint> points_from(const std::vector<SeriesPoint>& points, std::optional<CivilDate> first);

// A figure in an answer: the number when it is finite, else null.
Json figure_json(std::optional<double> value);

// Adjusted daily closes of `ticker` from `first` to `last`; a failed fetch is logged and
// gives no closes.
std::vector<DailyClose> fetch_closes(App& app, const std::string& ticker, CivilDate first, CivilDate last);

}  // namespace nuvra
