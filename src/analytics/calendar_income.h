// The income calendar: what the portfolio paid in the trailing year and what bonds owe by
// contract (the actual block), and the projections (rent accruals, quarterly dividend
// estimates for shares without a payment record: the estimated block), each event in its
// own currency and in baht, with totals, monthly averages and per-month buckets.
//
// Contract:
// - The horizon ends int(months × 30.5) days after today; `monthly_avg_thb` divides by 12
//   whatever the horizon. Principal repayments count in `by_source` and
//   `principal_repayment_thb` but not in totals, buckets or event counts.
// - Baht amounts use `rates` (THB per unit, the rates valuation used, fallbacks included);
//   a currency missing from them converts at 1.0.
// - Every outside source is optional: a failed fund, share or revenue lookup logs a warning
//   and leaves its events out; the calendar always answers.
// - Units, rents and bond terms come from the holding views given (the current ones).
// - `life`, when given, learns how long the answer may be served again (see AnswerCache):
//   until the first share answer it used runs out, and not at all when the build asked
//   anything outside or has business revenue in it.
#pragma once

#include <vector>

#include "analytics/answer_cache.h"
#include "context/app.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/holding_view_list.h"
#include "valuation/sources.h"

namespace nuvra {

inline constexpr int CALENDAR_MAX_MONTHS = 120;

// `today` is the caller's date, so one answer that also reads other dated sources uses one day.
Json income_calendar(App& app, Session& session, const HoldingViewList& views, const EffectiveRates& rates,
                     CivilDate today, int months = 12, AnswerLife* life = nullptr);

// The actual block's trailing-year income by source (THB), for the summary's yields and
// income cards; it asks for nothing the estimated block needs.
TrailingIncome trailing_income(App& app, Session& session, const HoldingViewList& views,
                               const EffectiveRates& rates);

// THB per unit of each currency the views were valued in.
EffectiveRates rates_of_views(const HoldingViewList& views);

}  // namespace nuvra
