/*
 * Works out where each monthly receivable stands from a single stored date, the start of the last
 * paid period. The state, the settling of payments and the calendar dots share the same period
 * arithmetic, with the anchor day first brought into 1 to 31. Nothing derived is saved, so a reply
 * depends on the row and the `today` passed in. Writes go through the shared ledger helpers, and a
 * payment is recorded as an adjustment inside the update's transaction.
 */
#include "ledgers/receivables.h"

#include "ledgers/calendar.h"
#include "ledgers/ledger_rows.h"

namespace nuvra {
namespace {

// Bounds the dots loop for one receivable: 800 monthly steps are a little over 66 years.
constexpr int MAX_DOT_MONTHS = 800;

Json date_or_null(const std::optional<CivilDate>& day) { return day ? Json(iso_date(*day)) : Json(nullptr); }

// The period after `start` on the anchor day (clamped), so an anchor of 31 steps
// 28 February -> 31 March rather than drifting to the 28th.
std::optional<CivilDate> next_period_start(CivilDate start, int anchor_day) {
  // Goes through the 1st because every month has one; a month after 31 January would otherwise
  // name a day February lacks.
  auto next_month = step_months(CivilDate{start.year(), start.month(), date::day{1}}, 1);
  if (!next_month) return std::nullopt;
  return anchored_in_month(*next_month, anchor_day);
}

// Clamps before narrowing, so a stored 0 acts as 1 and a stored 40 as 31.
int anchor_of(const Receivable& row) { return static_cast<int>(std::clamp<std::int64_t>(row.anchor_day, 1, 31)); }

}  // namespace

Json receivable_state(const Receivable& row, CivilDate today) {
  int anchor = anchor_of(row);
  int grace = static_cast<int>(row.grace_days);
  CivilDate current = period_start_containing(today, anchor);
  auto current_due = step_days(current, grace);
  // A row never paid is asked for the current period, not for earlier ones. Otherwise the next one
  // follows the last paid, which can lie in the past when behind or in the future when paid ahead.
  std::optional<CivilDate> next = row.last_paid_period_start ? next_period_start(*row.last_paid_period_start, anchor)
                                                             : std::optional(current);
  std::optional<CivilDate> next_due = next ? step_days(*next, grace) : std::nullopt;
  bool paid_current = row.last_paid_period_start && *row.last_paid_period_start >= current;
  // The due date itself is still on time: anchor 1 with 5 grace days is due on the 6th and overdue
  // from the 7th.
  bool overdue = !paid_current && current_due && today > *current_due;
  // Negative means behind: last paid January with March current gives -2. A row never paid counts
  // as -1, however old it is.
  std::int64_t balance = row.last_paid_period_start ? -calendar_months(*row.last_paid_period_start, current) : -1;
  Json state = Json::object();
  state["current_period_start"] = iso_date(current);
  state["current_due_date"] = date_or_null(current_due);
  state["next_to_mark_period_start"] = date_or_null(next);
  state["next_to_mark_due_date"] = date_or_null(next_due);
  state["is_paid_current"] = paid_current;
  state["is_overdue"] = overdue;
  state["days_until_due"] = current_due ? days_between(today, *current_due) : 0;
  state["balance_periods"] = balance;
  return state;
}

Json receivable_json(const Receivable& row, CivilDate today) {
  Json json = Json::object();
  json["id"] = row.id;
  json["name"] = row.name;
  json["source"] = row_columns::to_json(row.source);
  json["amount"] = row_columns::to_json(row.amount);
  json["anchor_day"] = row.anchor_day;
  json["grace_days"] = row.grace_days;
  json["last_paid_period_start"] = row_columns::to_json(row.last_paid_period_start);
  json["notes"] = row_columns::to_json(row.notes);
  json["is_active"] = row.is_active;
  json["state"] = receivable_state(row, today);
  return json;
}

// With anchor 1, a payment on 20 March is 19 days after 1 March and 12 before 1 April, so it
// settles April. One on 16 April is 15 days from both 1 April and 1 May and settles April.
CivilDate receivable_period_for_payment(CivilDate payment_date, int anchor_day) {
  CivilDate p0 = period_start_containing(payment_date, anchor_day);
  auto p1 = next_period_start(p0, anchor_day);
  if (!p1) return p0;
  // p0 is on or before the payment, p1 after it; the earlier wins a tie.
  return days_between(payment_date, *p1) < days_between(p0, payment_date) ? *p1 : p0;
}

std::vector<Receivable> list_receivables(Session& session) { return select_rows<Receivable>(session, "ORDER BY id"); }

Receivable create_receivable(App& app, Session& session, const Json& request) {
  return create_ledger_row<Receivable>(app, session, request, Invalidate::yes);
}

Receivable update_receivable(App& app, Session& session, std::int64_t id, const Json& request) {
  const Json* payment = json_member(request, "payment_date");
  std::function<void(Receivable&)> record_payment;
  if (payment) {
    // Runs after the request's fields are applied, so it uses an anchor_day changed in the same
    // request and overrides a last_paid_period_start sent with it. The captured pointer refers
    // into `request`, which outlives the call. Without payment_date the function stays empty and
    // is skipped.
    record_payment = [payment](Receivable& row) {
      auto text = json_text(*payment);
      auto day = text ? parse_iso_date(*text) : std::nullopt;
      row.last_paid_period_start =
          day ? std::optional(receivable_period_for_payment(*day, anchor_of(row))) : std::nullopt;
    };
  }
  return update_ledger_row<Receivable>(app, session, id, request, Invalidate::yes, record_payment);
}

void delete_receivable(App& app, Session& session, std::int64_t id) {
  delete_ledger_row<Receivable>(app, session, id, Invalidate::yes);
}

double receivables_monthly_income(Session& session) {
  double total = 0.0;
  for (const auto& row : select_rows<Receivable>(session, "WHERE is_active = 1 ORDER BY id")) {
    // A null amount counts as 0 and fails the test, so the dereference happens only when a value
    // is present.
    if (row.amount.value_or(0.0) > 0.0) total += *row.amount;
  }
  return total;
}

std::vector<CalendarDot> receivable_dots(Session& session, CivilDate from, CivilDate horizon) {
  std::vector<CalendarDot> dots;
  for (const auto& row : select_rows<Receivable>(session, "WHERE is_active = 1 ORDER BY id")) {
    if (row.amount.value_or(0.0) <= 0.0) continue;
    std::string label = "💰 รับ " + row.name;
    if (row.source && !row.source->empty()) label += " จาก " + *row.source;
    int anchor = anchor_of(row);
    // The containing period usually starts before `from`, hence the check in the loop. With anchor
    // 5 and `from` 20 March, 5 March is passed over and 5 April is the first dot.
    std::optional<CivilDate> day = period_start_containing(from, anchor);
    for (int step = 0; day && *day <= horizon && step < MAX_DOT_MONTHS; ++step) {
      if (*day >= from) dots.push_back({*day, label, *row.amount});
      day = next_period_start(*day, anchor);
    }
  }
  return dots;
}

}  // namespace nuvra
