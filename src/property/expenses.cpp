/*
 * Works out when expenses fall due, what they cost per month and what rent is left after them, and
 * stores and renders the rows. The cycle length in months drives both the due dates and the
 * monthly cost, so a change to it shifts both. Rent figures combine a lease with the expenses
 * linked to its holding. The event feed runs each active expense through the date calculation and
 * emits one item per date.
 */
#include "property/expenses.h"

#include <algorithm>

#include "core/numbers.h"
#include "ledgers/calendar.h"
#include "ledgers/ledger_rows.h"

namespace nuvra {
namespace {

constexpr int MAX_CYCLE_STEPS = 1200;
constexpr int LOOKBACK_DAYS = 31;
constexpr int EXPENSE_HORIZON_DAYS = 400;

// A positive every_months wins over the kind. Otherwise "recurring" means monthly and anything
// else yearly, so the result is at least 1 and can be divided by.
std::int64_t cycle_months(const Expense& expense) {
  if (expense.every_months && *expense.every_months > 0) return *expense.every_months;
  return expense.kind == "recurring" ? 1 : 12;
}

// An unset direction counts as an outflow, matching the "IS NULL OR" test in the list queries.
bool is_outflow(const Expense& expense) { return expense.direction.value_or("outflow") != "inflow"; }

// Needs next_due, the round count and the interval to be set, which the caller checks. The due
// date itself is round 0, so 2 rounds of 90 days from 1 January give three dates: 1 January, 1
// April and 30 June in a common year. Dates before lo use up a round without being kept.
std::vector<CivilDate> service_rounds(const Expense& expense, CivilDate lo, CivilDate horizon) {
  std::vector<CivilDate> dates;
  std::optional<CivilDate> day = *expense.next_due;
  for (std::int64_t round = 0; day && round <= *expense.service_rounds && *day <= horizon; ++round) {
    if (*day >= lo) dates.push_back(*day);
    day = step_days(*day, *expense.service_interval_days);
  }
  return dates;
}

std::vector<CivilDate> cycles(const Expense& expense, CivilDate today, CivilDate lo, CivilDate horizon) {
  std::int64_t cycle = cycle_months(expense);
  std::vector<CivilDate> kept;
  std::optional<CivilDate> latest_past;
  // Stepping starts one cycle after next_due, so the stored date itself is not among the results.
  // The step cap bounds the loop even for a very old date.
  std::optional<CivilDate> day = step_months(*expense.next_due, cycle);
  for (int step = 0; day && *day <= horizon && step < MAX_CYCLE_STEPS; ++step) {
    if (*day <= today) latest_past = *day;
    if (*day >= lo) kept.push_back(*day);
    day = step_months(*day, cycle);
  }
  // The latest date up to today is kept even when it lies before lo, so a yearly expense last due
  // months ago still shows. It moves to the front, so the result need not be in date order:
  // monthly from 5 January with today 5 March 2025 gives 5 March, 5 February, 5 April and so on.
  if (latest_past) {
    kept.erase(std::remove(kept.begin(), kept.end(), *latest_past), kept.end());
    kept.insert(kept.begin(), *latest_past);
  }
  return kept;
}

}  // namespace

// An amount of 1200 gives 1200 for a recurring expense without every_months, 400 with every_months
// 3, and 100 for a yearly one. One-time costs count as 0, as they have no monthly share.
double expense_monthly_equiv(const Expense& expense) {
  if (expense.kind == "one_time") return 0.0;
  return expense.amount / static_cast<double>(cycle_months(expense));
}

bool expense_should_notify(const Expense& expense) { return expense.notify.value_or(true); }

std::vector<CivilDate> expense_next_occurrences(const Expense& expense, CivilDate today, CivilDate horizon) {
  // A missing or invalid due date gives no occurrences, which is also what makes it valid for the
  // helpers to dereference next_due.
  if (!expense.next_due || !expense.next_due->ok()) return {};
  CivilDate lo = step_days(today, -LOOKBACK_DAYS).value_or(today);
  // A service expense with no interval or no rounds falls through to the month-based cycle below.
  if (expense.kind == "service" && expense.service_interval_days.value_or(0) != 0 &&
      expense.service_rounds.value_or(0) != 0) {
    return service_rounds(expense, lo, horizon);
  }
  if (expense.kind == "one_time") {
    // Past one-time dates are dropped at once, as the lookback does not apply to them.
    if (today <= *expense.next_due && *expense.next_due <= horizon) return {*expense.next_due};
    return {};
  }
  return cycles(expense, today, lo, horizon);
}

// Without a lease or an end date the fee is spread over 12 months. The floor of 1 keeps a very
// short lease from causing a division by zero.
std::int64_t broker_amortisation_months(const std::optional<LeaseContract>& lease) {
  if (!lease || !lease->end_date) return 12;
  return std::max<std::int64_t>(1, calendar_months(lease->start_date, *lease->end_date));
}

RentComponents rent_components(const std::vector<Expense>& linked, const std::optional<LeaseContract>& lease) {
  RentComponents parts;
  parts.gross = lease ? lease->rent_monthly : 0.0;
  for (const auto& expense : linked) {
    // Inactive rows, inflows and amounts of zero or less are left out, so nothing linked can lower
    // the cost.
    if (expense.is_active && is_outflow(expense) && expense.amount > 0.0) parts.cost += expense_monthly_equiv(expense);
  }
  double fee = lease ? lease->broker_fee.value_or(0.0) : 0.0;
  if (lease && parts.gross > 0.0 && fee > 0.0) parts.broker = fee / static_cast<double>(broker_amortisation_months(lease));
  return parts;
}

// Other asset types give no value, while real estate without rent gives 0. With rent 10000, a fee
// of 12000 on a lease without an end date and monthly costs of 2500, the result is 10000 - 1000 -
// 2500 = 6500. Costs above the rent give 0, not a negative figure.
std::optional<double> compute_rent_net(const Holding& holding, const std::vector<Expense>& linked,
                                       const std::optional<LeaseContract>& lease) {
  if (holding.asset_type != "real_estate") return std::nullopt;
  RentComponents parts = rent_components(linked, lease);
  if (parts.gross <= 0.0) return 0.0;
  return std::max(0.0, parts.gross - parts.broker - parts.cost);
}

std::map<std::int64_t, std::vector<Expense>> expenses_by_holding(Session& session) {
  std::map<std::int64_t, std::vector<Expense>> linked;
  for (auto& expense :
       select_rows<Expense>(session, "WHERE is_active = 1 AND linked_type = 'holding' AND linked_id IS NOT NULL ORDER BY id")) {
    // The id is read before the expense is moved into the map, so the key does not depend on a
    // moved-from row.
    std::int64_t holding_id = *expense.linked_id;
    linked[holding_id].push_back(std::move(expense));
  }
  return linked;
}

Json expense_json(const Expense& expense, const Json& linked_label) {
  Json json = Json::object();
  json["id"] = expense.id;
  json["name"] = expense.name;
  json["category"] = expense.category;
  json["kind"] = expense.kind;
  json["amount"] = expense.amount;
  // Only the displayed figure is rounded; the rent calculation uses the full value.
  json["monthly_equiv_thb"] = round_to(expense_monthly_equiv(expense), 2);
  json["due_day"] = row_columns::to_json(expense.due_day);
  json["next_due"] = row_columns::to_json(expense.next_due);
  json["service_rounds"] = row_columns::to_json(expense.service_rounds);
  json["service_interval_days"] = row_columns::to_json(expense.service_interval_days);
  json["notes"] = row_columns::to_json(expense.notes);
  json["linked_type"] = row_columns::to_json(expense.linked_type);
  json["linked_id"] = row_columns::to_json(expense.linked_id);
  json["linked_label"] = linked_label;
  json["every_months"] = row_columns::to_json(expense.every_months);
  json["notify"] = expense.notify.value_or(true);
  json["record_as_expense"] = expense.record_as_expense.value_or(true);
  json["direction"] = expense.direction.value_or("outflow");
  json["is_active"] = expense.is_active;
  return json;
}

// Inflows are left out, but inactive expenses are included. The linked list below takes active
// ones only.
std::vector<Expense> list_expenses(Session& session) {
  return select_rows<Expense>(session, "WHERE direction IS NULL OR direction != 'inflow' ORDER BY id");
}

std::vector<Expense> linked_expenses(Session& session, const std::string& linked_type, std::int64_t linked_id) {
  return select_rows<Expense>(session,
                              "WHERE is_active = 1 AND (direction IS NULL OR direction != 'inflow') AND linked_type = ? "
                              "AND linked_id = ? ORDER BY name, id",
                              linked_type, linked_id);
}

Expense create_expense(App& app, Session& session, const Json& request) {
  return create_ledger_row<Expense>(app, session, request, Invalidate::yes);
}

Expense update_expense(App& app, Session& session, std::int64_t id, const Json& request) {
  return update_ledger_row<Expense>(app, session, id, request, Invalidate::yes);
}

void delete_expense(App& app, Session& session, std::int64_t id) {
  delete_ledger_row<Expense>(app, session, id, Invalidate::yes);
}

Json expense_events(Session& session, CivilDate today) {
  // Falls back to the last ledger date when today plus the horizon cannot be formed.
  CivilDate horizon = step_days(today, EXPENSE_HORIZON_DAYS).value_or(last_ledger_date());
  Json items = Json::array();
  // Direction is not filtered here, so active inflows appear in the feed too unless their notify
  // flag is off.
  for (const auto& expense : select_rows<Expense>(session, "WHERE is_active = 1 ORDER BY id")) {
    if (!expense_should_notify(expense)) continue;
    std::string label = (expense.kind == "service" ? "🛠 " : "💸 ") + expense.name;
    for (const auto& day : expense_next_occurrences(expense, today, horizon)) {
      items.push_back(Json{{"date", iso_date(day)}, {"label", label}, {"amount", expense.amount}});
    }
  }
  return items;
}

}  // namespace nuvra
