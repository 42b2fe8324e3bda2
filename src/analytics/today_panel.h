// The Today panel: the one problem to act on now, the nearest dated event around today,
// and a market-mood flag that nothing in the system supplies (always null).
//
// Contract:
// - One `today`, read from the app clock once, serves every step of the answer.
// - top_breach, first hit wins: the health component with the lowest score ÷ max_score
//   (20 when a component gives no maximum; the earlier component on a tie), when that ratio
//   is below 0.6 ("warn" below 0.4, else "info"); else the first "warn" alert of the
//   sorted alert list; else null. A step that fails is skipped (logged as a warning).
// - nearest_event: rent due dates, receivable due dates and reminder dates from 30 days
//   back to 14 ahead, and income events from today to 14 days ahead worth more than
//   1,000 baht in a one-month income calendar. Overdue (negative days_until) before coming,
//   then the nearest to today, then the earlier source in that order. A source that fails
//   is left out (logged as a warning); the panel always answers.
#pragma once

#include <vector>

#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/holding_view_list.h"

namespace nuvra {

inline constexpr int TODAY_PAST_DAYS = 30;
inline constexpr int TODAY_AHEAD_DAYS = 14;
inline constexpr double TODAY_INCOME_MIN_THB = 1000.0;

Json today_panel(App& app, Session& session);

// The nearest event object, or null.
Json nearest_event(App& app, Session& session, const HoldingViewList& views, CivilDate today);

}  // namespace nuvra
