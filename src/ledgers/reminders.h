// Reminders: free-form dated to-dos, optionally repeating every n days.
//
// Contract:
// - Listed by next_reminder_date, then id. A reminder in a response carries
//   days_until_due (next date − today) and is_due (days_until_due ≤ 0).
// - Marking one done sets last_done_date to today; a repeating one moves to today + its
//   interval (never past 9999-12-31), a one-off becomes inactive.
// - reminder_dots: each active reminder's dates in [from, horizon] ("⏰ {title}"); a
//   repeating one steps by its interval from next_reminder_date (at most 800 steps).
// - Reminders are not in the summary: their writes leave the caches alone.
#pragma once

#include <cstdint>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "ledgers/receivables.h"
#include "ledgers/rows.h"

namespace nuvra {

Json reminder_json(const Reminder& row, CivilDate today);
std::vector<Reminder> list_reminders(Session& session);
Reminder create_reminder(App& app, Session& session, const Json& request);
Reminder update_reminder(App& app, Session& session, std::int64_t id, const Json& request);
Reminder mark_reminder_done(App& app, Session& session, std::int64_t id);
void delete_reminder(App& app, Session& session, std::int64_t id);

std::vector<CalendarDot> reminder_dots(Session& session, CivilDate from, CivilDate horizon);

}  // namespace nuvra
