// Expenses: recurring and one-off outgoings (and the odd inflow), optionally linked to a
// property or a custom asset; their monthly equivalents, their dated occurrences, and the
// net rent of a rented property.
//
// Contract:
// - Monthly equivalent: "one_time" 0; otherwise amount ÷ cycle months, the cycle being
//   every_months when above 0, else 1 for "recurring" and 12 for any other kind.
// - next_due is the date the obligation was last paid: cycles start one cycle after it.
//   expense_next_occurrences keeps the dates from today − 31 days to the horizon, plus
//   (first) the latest cycle on or before today however old, so an unpaid obligation keeps
//   showing. "service" rows with rounds and an interval list next_due and each round after
//   it; "one_time" rows their next_due when it lies between today and the horizon. Steps
//   stop at 9999-12-31.
// - Net rent of a property: the active lease's rent, less the linked active outflows'
//   monthly equivalents, less the broker fee spread over the lease (12 months when it is
//   open-ended); never below 0, and 0 without an active lease.
// - Every write drops the holdings caches. Lists never show "inflow" rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "property/rows.h"
#include "valuation/rows.h"

namespace nuvra {

double expense_monthly_equiv(const Expense& expense);
bool expense_should_notify(const Expense& expense);
std::vector<CivilDate> expense_next_occurrences(const Expense& expense, CivilDate today, CivilDate horizon);

struct RentComponents {
  double gross = 0.0;
  double cost = 0.0;
  double broker = 0.0;
};
std::int64_t broker_amortisation_months(const std::optional<LeaseContract>& lease);
RentComponents rent_components(const std::vector<Expense>& linked_expenses, const std::optional<LeaseContract>& lease);
std::optional<double> compute_rent_net(const Holding& holding, const std::vector<Expense>& linked_expenses,
                                       const std::optional<LeaseContract>& lease);
// Holding id -> its active expenses linked as "holding", from one query.
std::map<std::int64_t, std::vector<Expense>> expenses_by_holding(Session& session);

Json expense_json(const Expense& expense, const Json& linked_label);
std::vector<Expense> list_expenses(Session& session);
std::vector<Expense> linked_expenses(Session& session, const std::string& linked_type, std::int64_t linked_id);
Expense create_expense(App& app, Session& session, const Json& request);
Expense update_expense(App& app, Session& session, std::int64_t id, const Json& request);
void delete_expense(App& app, Session& session, std::int64_t id);

// {date, label, amount} of every notifying active expense, in the stored order.
Json expense_events(Session& session, CivilDate today);

}  // namespace nuvra
