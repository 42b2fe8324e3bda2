// Lease contracts of real-estate holdings and their monthly rent periods.
//
// Contract:
// - Periods of a contract form one chain: the first starts on start_date, each next one a
//   month after the previous (day kept, clamped to the month's end), so a 31 January start
//   gives 28 February, 28 March, ... Periods paid and periods begun are both counted along
//   that chain, so a tenant who pays every period is never shown behind, whatever the
//   start day. The next period to mark is one month after the latest paid period start.
// - A contract with an end_date is settled once its next period would start after it.
// - lease_status: "upcoming" before start_date (even when ended early), "expired" from an
//   early end's ended_date or after end_date, else "active". The active contract of a
//   holding is the active one with the latest start_date, then the highest id.
// - pay_period and undo_last_payment read, check and write in one BEGIN IMMEDIATE
//   transaction, then replace only the holding's `rent_period` in the warm caches. A pay
//   body may name the period it means (`period_start`, as the screen shows it); a second
//   call for a period already recorded is refused with 409 and writes nothing.
// - Contract writes (create, update, end early, delete) drop the holdings caches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "property/rows.h"
#include "valuation/rows.h"

namespace nuvra {

constexpr int GRACE_DAYS = 5;

struct RentPeriodState {
  bool is_active = false;
  std::optional<CivilDate> next_to_mark_period_start;
  std::optional<CivilDate> next_to_mark_due_date;
  std::int64_t days_until_next_due = 0;
  std::int64_t balance_periods = 0;
  bool is_paid_current = false;
  bool is_overdue = false;
};

RentPeriodState compute_state(std::optional<CivilDate> lease_start, std::optional<CivilDate> paid_through,
                              CivilDate today);
RentPeriodState compute_state_for_contract(std::optional<CivilDate> start_date, std::optional<CivilDate> paid_through,
                                           std::optional<CivilDate> end_date, CivilDate today);
// The six-key block (no is_active).
Json rent_period_json(const RentPeriodState& state);

std::string lease_status(const LeaseContract& contract, CivilDate today);
std::optional<LeaseContract> active_lease(Session& session, std::int64_t holding_id, CivilDate today);
// Holding id -> its active contract, from one query over every contract.
std::map<std::int64_t, LeaseContract> active_leases(Session& session, CivilDate today);
std::optional<CivilDate> contract_paid_through(Session& session, std::int64_t contract_id);
// Contract id -> latest paid period start, from one grouped query.
std::map<std::int64_t, CivilDate> paid_through_by_contract(Session& session);
// The block of a real-estate holding with an active contract, else null.
Json rent_period_block(const Holding& holding, const std::optional<LeaseContract>& active,
                       std::optional<CivilDate> paid_through, CivilDate today);

Json contract_json(const LeaseContract& contract, CivilDate today);
Json payment_json(const LeasePayment& payment);

std::vector<LeaseContract> list_contracts(Session& session, std::int64_t holding_id);
LeaseContract create_contract(App& app, Session& session, const Json& request);
LeaseContract update_contract(App& app, Session& session, std::int64_t lease_id, const Json& request);
LeaseContract end_contract_early(App& app, Session& session, std::int64_t lease_id, const Json& request);
void delete_contract(App& app, Session& session, std::int64_t lease_id);

struct PaymentList {
  std::vector<LeasePayment> items;  // newest period first, then highest id
  Json state;
};
PaymentList list_payments(App& app, Session& session, std::int64_t lease_id);

struct PaymentChange {
  LeasePayment payment;
  Json state;  // the block after the change
};
PaymentChange pay_period(App& app, Session& session, std::int64_t lease_id, const Json& request);
PaymentChange undo_last_payment(App& app, Session& session, std::int64_t lease_id);

}  // namespace nuvra
