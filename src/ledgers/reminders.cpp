/*
 * Keeps dated to-dos and moves them on when they are done. Completion is an ordinary ledger update
 * with an empty request, where an adjustment changes the row inside the transaction. The calendar
 * dots project a repeating reminder forward from its stored next date without changing it. No
 * write here drops the caches.
 */
#include "ledgers/reminders.h"

#include "ledgers/calendar.h"
#include "ledgers/ledger_rows.h"

namespace nuvra {
namespace {

// Caps the steps for one reminder, counting those that fall before `from` and give no dot.
constexpr int MAX_REPEAT_STEPS = 800;

}  // namespace

Json reminder_json(const Reminder& row, CivilDate today) {
  std::int64_t days = days_between(today, row.next_reminder_date);
  Json json = Json::object();
  json["id"] = row.id;
  json["title"] = row.title;
  json["note"] = row_columns::to_json(row.note);
  json["next_reminder_date"] = row_columns::to_json(row.next_reminder_date);
  json["repeat_interval_days"] = row_columns::to_json(row.repeat_interval_days);
  json["last_done_date"] = row_columns::to_json(row.last_done_date);
  json["is_active"] = row.is_active;
  json["days_until_due"] = days;
  json["is_due"] = days <= 0;
  return json;
}

std::vector<Reminder> list_reminders(Session& session) {
  return select_rows<Reminder>(session, "ORDER BY next_reminder_date, id");
}

Reminder create_reminder(App& app, Session& session, const Json& request) {
  return create_ledger_row<Reminder>(app, session, request, Invalidate::no);
}

Reminder update_reminder(App& app, Session& session, std::int64_t id, const Json& request) {
  return update_ledger_row<Reminder>(app, session, id, request, Invalidate::no);
}

Reminder mark_reminder_done(App& app, Session& session, std::int64_t id) {
  CivilDate today = app.clock().today();
  return update_ledger_row<Reminder>(app, session, id, Json::object(), Invalidate::no, [today](Reminder& row) {
    row.last_done_date = today;
    if (row.repeat_interval_days && *row.repeat_interval_days >= 1) {
      // Counts from the day it was done: due 1 March, done 4 March, interval 7 gives 11 March, not
      // 8 March. When the step yields no date, the last ledger date is stored instead, as this
      // column cannot be null.
      row.next_reminder_date = step_days(today, *row.repeat_interval_days).value_or(last_ledger_date());
    } else {
      row.is_active = false;
    }
  });
}

void delete_reminder(App& app, Session& session, std::int64_t id) {
  delete_ledger_row<Reminder>(app, session, id, Invalidate::no);
}

std::vector<CalendarDot> reminder_dots(Session& session, CivilDate from, CivilDate horizon) {
  std::vector<CalendarDot> dots;
  for (const auto& row : select_rows<Reminder>(session, "WHERE is_active = 1 ORDER BY next_reminder_date, id")) {
    // A value that is no real calendar day, such as a default CivilDate, can be neither placed nor
    // stepped.
    if (!row.next_reminder_date.ok()) continue;
    std::string label = "⏰ " + row.title;
    std::int64_t interval = row.repeat_interval_days.value_or(0);
    // A null interval becomes 0 and takes the one-off branch. This also keeps the loop below from
    // standing still on a step of 0.
    if (interval < 1) {
      if (row.next_reminder_date >= from && row.next_reminder_date <= horizon) dots.push_back({row.next_reminder_date, label});
      continue;
    }
    std::optional<CivilDate> day = row.next_reminder_date;
    for (int step = 0; day && *day <= horizon && step < MAX_REPEAT_STEPS; ++step) {
      if (*day >= from) dots.push_back({*day, label});
      day = step_days(*day, interval);
    }
  }
  return dots;
}

}  // namespace nuvra
