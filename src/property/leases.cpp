/*
 * Works out where a lease stands from its contract dates and its latest paid period start, and
 * records the payments that move that point. Reads fetch the latest period start, count periods
 * paid and begun along the monthly chain, and build the state from the difference. Paying adds the
 * next period and undoing removes the newest, so payments change only at the end of the chain.
 * Both work inside one transaction, then patch the holding's cached rent period once it has
 * returned.
 */
#include "property/leases.h"

#include "ledgers/calendar.h"
#include "ledgers/ledger_rows.h"

namespace nuvra {
namespace {

// Within a year every chain has passed a February, after which its day (at most 28 or 29)
// never needs clamping again, so the rest of the chain is plain month arithmetic.
constexpr std::int64_t CHAIN_SETTLES_AFTER = 13;

// Start of period k of the chain from `start`; nullopt past the last ledger date.
std::optional<CivilDate> chain_period(CivilDate start, std::int64_t k) {
  // Steps month by month because clamping carries forward: from 31 January 2025, period 2 is 28
  // March, while one two-month jump would give 31 March. For k = 20 the loop takes 13 single steps
  // and the last line jumps the other 7.
  std::optional<CivilDate> day = start;
  std::int64_t walked = 0;
  for (; walked < k && walked < CHAIN_SETTLES_AFTER && day; ++walked) day = step_months(*day, 1);
  // Also catches a walk that ran past the last ledger date, before the dereference below.
  if (!day || walked == k) return day;
  return step_months(*day, k - walked);
}

// How many periods of the chain from `start` begin on or before `day`.
std::int64_t periods_through(CivilDate start, CivilDate day) {
  if (day < start) return 0;
  // Periods 0 to k - 1 start in earlier months, so k of them have begun; period k counts only once
  // its own day is reached. From 31 January 2025, 27 March gives 2 and 28 March gives 3.
  std::int64_t k = calendar_months(start, day);  // period k falls in day's month
  auto in_month = chain_period(start, k);
  return k + (in_month && *in_month <= day ? 1 : 0);
}

// The remaining fields keep their defaults: no next period or due date, a balance of 0 and not
// overdue.
RentPeriodState settled_state() {
  RentPeriodState state;
  state.is_active = true;
  state.is_paid_current = true;
  return state;
}

Json date_or_null(const std::optional<CivilDate>& day) { return day ? Json(iso_date(*day)) : Json(nullptr); }

void invalidate(App& app) { after_ledger_write(app, Invalidate::yes); }

LeaseContract require_contract(Session& session, std::int64_t lease_id) {
  return require_ledger_row<LeaseContract>(session, lease_id);
}

// Reads the latest payment afresh through the session, so a call made after an insert or delete in
// the same transaction reports the new state.
Json state_of(Session& session, const LeaseContract& contract, CivilDate today) {
  return rent_period_json(compute_state_for_contract(contract.start_date, contract_paid_through(session, contract.id),
                                                     contract.end_date, today));
}

// A missing key and a value that yields no date both give nullopt; callers then apply their own
// default, today or the next period.
std::optional<CivilDate> requested_date(const Json& request, const char* key) {
  const Json* value = json_member(request, key);
  auto text = value ? json_text(*value) : std::nullopt;
  return text ? parse_iso_date(*text) : std::nullopt;
}

void patch_cache(App& app, std::int64_t holding_id) {
  app.service<PortfolioCache>().patch_rent_period_in_cache(holding_id);
}

}  // namespace

// Expects paid_through to be a period start on the chain, and counts every period up to it as
// paid. With a start of 10 January, paid through 10 February and today 15 March, 2 are paid and 3
// begun: the balance is -1, the next period starts 10 March and is due 15 March. It becomes
// overdue on 16 March.
RentPeriodState compute_state(std::optional<CivilDate> lease_start, std::optional<CivilDate> paid_through,
                              CivilDate today) {
  RentPeriodState state;
  if (!lease_start || !lease_start->ok()) return state;
  state.is_active = true;
  std::int64_t paid = 0;
  if (paid_through) {
    // Steps from the paid start, not from lease_start, so a day already clamped stays clamped, as
    // in chain_period.
    state.next_to_mark_period_start = step_months(*paid_through, 1);
    paid = periods_through(*lease_start, *paid_through);
  } else {
    state.next_to_mark_period_start = *lease_start;
  }
  std::int64_t begun = periods_through(*lease_start, today);
  // Negative counts periods begun but unpaid; positive counts periods paid ahead.
  state.balance_periods = paid - begun;
  state.is_paid_current = state.balance_periods >= 0;
  // Without a next period start there is no due date either, and the day count and overdue flag
  // keep their defaults.
  if (state.next_to_mark_period_start) {
    state.next_to_mark_due_date = step_days(*state.next_to_mark_period_start, GRACE_DAYS);
  }
  if (state.next_to_mark_due_date) {
    state.days_until_next_due = days_between(today, *state.next_to_mark_due_date);
    state.is_overdue = state.balance_periods < 0 && today > *state.next_to_mark_due_date;
  }
  return state;
}

RentPeriodState compute_state_for_contract(std::optional<CivilDate> start_date, std::optional<CivilDate> paid_through,
                                           std::optional<CivilDate> end_date, CivilDate today) {
  RentPeriodState state = compute_state(start_date, paid_through, today);
  // Settling depends on payments, not on today: a lease past its end with unpaid periods keeps its
  // ordinary state. A period starting exactly on end_date is still owed. With periods from 1
  // January and an end of 31 December, paying 1 December makes the next start 1 January, so the
  // contract is settled.
  if (!end_date || !state.is_active) return state;
  // A chain that runs past the last ledger date has no next period either.
  if (state.next_to_mark_period_start && *state.next_to_mark_period_start <= *end_date) return state;
  return settled_state();
}

Json rent_period_json(const RentPeriodState& state) {
  Json json = Json::object();
  json["next_to_mark_period_start"] = date_or_null(state.next_to_mark_period_start);
  json["next_to_mark_due_date"] = date_or_null(state.next_to_mark_due_date);
  // Is 0 both when payment is due today and when there is no due date; next_to_mark_due_date being
  // null tells them apart.
  json["days_until_next_due"] = state.days_until_next_due;
  json["balance_periods"] = state.balance_periods;
  json["is_paid_current"] = state.is_paid_current;
  json["is_overdue"] = state.is_overdue;
  return json;
}

// The order of the tests matters, as the start date wins over both ends. The two ends differ by a
// day: an ended_date of 15 June expires the lease on 15 June, an end_date of 15 June leaves it
// active through that day.
std::string lease_status(const LeaseContract& contract, CivilDate today) {
  if (contract.start_date > today) return "upcoming";
  if (contract.ended_early && contract.ended_date && *contract.ended_date <= today) return "expired";
  if (contract.end_date && *contract.end_date < today) return "expired";
  return "active";
}

std::map<std::int64_t, LeaseContract> active_leases(Session& session, CivilDate today) {
  std::map<std::int64_t, LeaseContract> active;
  // Ascending start and id: a later contract replaces an earlier one.
  for (auto& contract : select_rows<LeaseContract>(session, "ORDER BY start_date, id")) {
    if (lease_status(contract, today) == "active") active[contract.holding_id] = std::move(contract);
  }
  return active;
}

// Uses the same ordering and last-one-wins rule as active_leases; change both together, or a
// holding could show different contracts in different places.
std::optional<LeaseContract> active_lease(Session& session, std::int64_t holding_id, CivilDate today) {
  std::optional<LeaseContract> active;
  for (auto& contract : select_rows<LeaseContract>(session, "WHERE holding_id = ? ORDER BY start_date, id", holding_id)) {
    if (lease_status(contract, today) == "active") active = std::move(contract);
  }
  return active;
}

// MAX without GROUP BY yields a row even when there are no payments, with a NULL that becomes
// nullopt here. Comparing the stored text finds the latest date because ISO dates sort
// chronologically.
std::optional<CivilDate> contract_paid_through(Session& session, std::int64_t contract_id) {
  auto statement = session.prepare("SELECT MAX(period_start) AS latest FROM lease_payment WHERE lease_contract_id = ?");
  statement.bind(1, contract_id);
  if (!statement.step()) return std::nullopt;
  auto text = statement.opt_text("latest");
  return text ? leading_iso_date(*text) : std::nullopt;
}

// Contracts without payments have no entry, which callers must read as nothing paid yet.
std::map<std::int64_t, CivilDate> paid_through_by_contract(Session& session) {
  std::map<std::int64_t, CivilDate> latest;
  auto statement = session.prepare(
      "SELECT lease_contract_id AS contract, MAX(period_start) AS latest FROM lease_payment GROUP BY lease_contract_id");
  while (statement.step()) {
    auto text = statement.opt_text("latest");
    auto day = text ? leading_iso_date(*text) : std::nullopt;
    if (day) latest[statement.get_int("contract")] = *day;
  }
  return latest;
}

// paid_through must belong to the contract in active; the two are not checked against each other.
Json rent_period_block(const Holding& holding, const std::optional<LeaseContract>& active,
                       std::optional<CivilDate> paid_through, CivilDate today) {
  if (holding.asset_type != "real_estate" || !active) return nullptr;
  return rent_period_json(compute_state_for_contract(active->start_date, paid_through, active->end_date, today));
}

Json contract_json(const LeaseContract& contract, CivilDate today) {
  Json json = row_json(contract);
  json.erase("created_at");
  json.erase("updated_at");
  // Computed for the given day rather than read from the row, so it changes as time passes without
  // a write.
  json["status"] = lease_status(contract, today);
  return json;
}

Json payment_json(const LeasePayment& payment) {
  Json json = row_json(payment);
  json.erase("created_at");
  return json;
}

std::vector<LeaseContract> list_contracts(Session& session, std::int64_t holding_id) {
  return select_rows<LeaseContract>(session, "WHERE holding_id = ? ORDER BY start_date DESC, id DESC", holding_id);
}

LeaseContract create_contract(App& app, Session& session, const Json& request) {
  return create_ledger_row<LeaseContract>(app, session, request, Invalidate::yes);
}

LeaseContract update_contract(App& app, Session& session, std::int64_t lease_id, const Json& request) {
  return update_ledger_row<LeaseContract>(app, session, lease_id, request, Invalidate::yes);
}

// The empty object brings no field changes of its own; the callback sets the two early-end fields
// and leaves end_date alone.
LeaseContract end_contract_early(App& app, Session& session, std::int64_t lease_id, const Json& request) {
  CivilDate ended = requested_date(request, "ended_date").value_or(app.clock().today());
  return update_ledger_row<LeaseContract>(app, session, lease_id, Json::object(), Invalidate::yes,
                                          [ended](LeaseContract& contract) {
                                            contract.ended_early = true;
                                            contract.ended_date = ended;
                                          });
}

void delete_contract(App& app, Session& session, std::int64_t lease_id) {
  session.write([&] {
    // Looked up first, so an unknown id is refused before any payment is deleted. Payments and
    // contract then go in one transaction, so neither is left without the other.
    LeaseContract contract = require_contract(session, lease_id);
    session.prepare("DELETE FROM lease_payment WHERE lease_contract_id = ?").bind(1, lease_id).run();
    delete_row(session, contract);
  });
  invalidate(app);
}

PaymentList list_payments(App& app, Session& session, std::int64_t lease_id) {
  LeaseContract contract = require_contract(session, lease_id);
  PaymentList list;
  list.items = select_rows<LeasePayment>(session, "WHERE lease_contract_id = ? ORDER BY period_start DESC, id DESC",
                                         lease_id);
  list.state = state_of(session, contract, app.clock().today());
  return list;
}

PaymentChange pay_period(App& app, Session& session, std::int64_t lease_id, const Json& request) {
  CivilDate today = app.clock().today();
  auto meant = requested_date(request, "period_start");
  // A call that does not name its period means the one shown when it was sent: taken
  // before the write lock, so a second submission that overlapped the first finds it paid.
  if (!meant) {
    // A missing contract is passed over here and refused by require_contract inside the
    // transaction.
    if (auto contract = find_row<LeaseContract>(session, lease_id)) {
      meant = compute_state_for_contract(contract->start_date, contract_paid_through(session, lease_id),
                                         contract->end_date, today)
                  .next_to_mark_period_start;
    }
  }
  const Json* amount = json_member(request, "amount");
  std::int64_t holding_id = 0;
  PaymentChange change = session.write([&] {
    LeaseContract contract = require_contract(session, lease_id);
    holding_id = contract.holding_id;
    // Worked out again under the write lock, since another call may have paid a period since the
    // first reading.
    auto state =
        compute_state_for_contract(contract.start_date, contract_paid_through(session, lease_id), contract.end_date, today);
    if (!state.next_to_mark_period_start) refuse(400, "no period to mark (contract settled)", "contract_settled");
    CivilDate period = meant.value_or(*state.next_to_mark_period_start);
    // Checked before the next-period test because a repeated call fails both. If two calls both
    // mean 10 March, the second is told the period is already paid, instead of paying 10 April.
    auto existing = select_one<LeasePayment>(session, "WHERE lease_contract_id = ? AND period_start = ?", lease_id, period);
    if (existing) refuse(409, "period already paid", "period_already_paid");
    // Refusing to skip ahead keeps the payments free of gaps, which lets the latest period start
    // stand for the number paid.
    if (period != *state.next_to_mark_period_start) refuse(409, "not the next period to mark", "not_next_period");
    LeasePayment payment;
    payment.lease_contract_id = lease_id;
    payment.period_start = period;
    payment.due_date = step_days(period, GRACE_DAYS).value_or(last_ledger_date());
    // An explicit 0 is kept; only a missing or null amount falls back to the contract's rent.
    payment.amount = amount && !amount->is_null() ? json_number(*amount).value_or(0.0) : contract.rent_monthly;
    payment.paid_date = requested_date(request, "paid_date").value_or(today);
    insert_row(session, payment, app.clock());
    return PaymentChange{payment, state_of(session, contract, today)};
  });
  patch_cache(app, holding_id);
  return change;
}

PaymentChange undo_last_payment(App& app, Session& session, std::int64_t lease_id) {
  CivilDate today = app.clock().today();
  std::int64_t holding_id = 0;
  PaymentChange change = session.write([&] {
    LeaseContract contract = require_contract(session, lease_id);
    holding_id = contract.holding_id;
    // Removing the latest period start makes that same period the next one to mark again.
    auto last = select_one<LeasePayment>(session, "WHERE lease_contract_id = ? ORDER BY period_start DESC, id DESC",
                                         lease_id);
    if (!last) refuse(400, "no payment to undo", "no_payment_to_undo");
    delete_row(session, *last);
    return PaymentChange{*last, state_of(session, contract, today)};
  });
  patch_cache(app, holding_id);
  return change;
}

}  // namespace nuvra
