// Liabilities: the user's debts. Their outstanding amounts reduce net worth and their
// monthly payments are the cash flow's debt payments (both in the summary).
//
// Contract:
// - Listed by id; a liability in a response has id, name, kind, outstanding_thb,
//   interest_rate_pct, monthly_payment, due_day, payoff_date, notes, is_active.
// - Every write drops the holdings caches.
// - liability_dots over [today, horizon] (payoff from `from`): the payoff date
//   ("🏁 ปลดหนี้ {name}") and, for a due day, the instalments of the twelve months starting
//   with the current one, the day clamped to the month's end ("💳 ผ่อน {name}").
#pragma once

#include <cstdint>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "ledgers/receivables.h"
#include "ledgers/rows.h"

namespace nuvra {

Json liability_json(const Liability& row);
std::vector<Liability> list_liabilities(Session& session);
Liability create_liability(App& app, Session& session, const Json& request);
Liability update_liability(App& app, Session& session, std::int64_t id, const Json& request);
void delete_liability(App& app, Session& session, std::int64_t id);

std::vector<CalendarDot> liability_dots(Session& session, CivilDate from, CivilDate today, CivilDate horizon);

}  // namespace nuvra
