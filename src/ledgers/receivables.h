// Receivables: money someone pays the user every month on a fixed anchor day, each with its
// own paid-period position.
//
// Contract:
// - receivable_state(row, today) is the `state` object, keys in this order:
//   current_period_start, current_due_date, next_to_mark_period_start,
//   next_to_mark_due_date, is_paid_current, is_overdue, days_until_due, balance_periods.
// - Periods start on the anchor day clamped to each month's length, so an anchor of 31 is
//   the 28th (29th) in February and the 31st again in March.
// - A PATCH with `payment_date` stores the period that payment settles (the nearer of the
//   period containing it and the next one; a tie goes to the earlier) as
//   last_paid_period_start; a null payment_date clears the paid position.
// - Writes drop the holdings caches (the summary's cash flow counts receivables).
// - Income counts every active receivable with an amount above 0, behind or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "ledgers/rows.h"

namespace nuvra {

Json receivable_state(const Receivable& row, CivilDate today);
Json receivable_json(const Receivable& row, CivilDate today);
CivilDate receivable_period_for_payment(CivilDate payment_date, int anchor_day);

std::vector<Receivable> list_receivables(Session& session);
Receivable create_receivable(App& app, Session& session, const Json& request);
Receivable update_receivable(App& app, Session& session, std::int64_t id, const Json& request);
void delete_receivable(App& app, Session& session, std::int64_t id);

double receivables_monthly_income(Session& session);

struct CalendarDot {
  CivilDate date;
  std::string label;
  double amount = 0.0;
};
// One dot per month on each active, paying receivable's anchor day, from the period that
// contains `from` up to `horizon`, dates before `from` left out.
std::vector<CalendarDot> receivable_dots(Session& session, CivilDate from, CivilDate horizon);

}  // namespace nuvra
