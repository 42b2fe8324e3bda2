// The alert rules, one function each, shared by the files that implement them and the list
// that runs them in order. Each appends its alerts to `out` in its own order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/alerts_list.h"
#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/holding_view_list.h"

namespace nuvra::alerts {

int severity_rank(const std::string& severity);
Json alert_json(const Alert& alert);

// Display name, or the symbol when there is none.
std::string holding_name(const Holding& holding);
// Whole baht with thousands separators: 12500.4 -> "12,500".
std::string whole_baht(double amount);
std::string count_text(std::int64_t value);

// A stored reminder: when it falls due, and its repeat in months when it repeats.
struct ReminderEntry {
  CivilDate due;
  std::optional<std::int64_t> every_months;
};
// An ISO date text, or {date, every_months}: due = date, plus every_months once when it is
// positive (the date is when the task was last done). nullopt, with a warning naming
// `where`, for anything unreadable.
std::optional<ReminderEntry> reminder_entry(const Json& entry, const std::string& where);
std::string repeat_text(const ReminderEntry& entry);

void shelter_unlocks(App& app, const HoldingViewList& views, CivilDate today, std::vector<Alert>& out);
// Holding id -> the rent-period block of each leased property as of `today` (the cached views
// may have been built on an earlier day), from the bulk lease queries.
using RentBlocks = std::map<std::int64_t, Json>;
RentBlocks rent_blocks_today(Session& session, const HoldingViewList& views, CivilDate today);
void rent_overdue(const HoldingViewList& views, const RentBlocks& blocks, std::vector<Alert>& out);
void rent_due_soon(const HoldingViewList& views, const RentBlocks& blocks, std::vector<Alert>& out);
void bond_maturities(const HoldingViewList& views, CivilDate today, std::vector<Alert>& out);
void leases_ending(Session& session, const HoldingViewList& views, CivilDate today, std::vector<Alert>& out);
void property_reminders(const HoldingViewList& views, CivilDate today, std::vector<Alert>& out);

void custom_asset_alerts(Session& session, CivilDate today, std::vector<Alert>& out);  // reminders, then date fields
void liability_alerts(Session& session, CivilDate today, std::vector<Alert>& out);     // payoffs, then instalments
void receivables_overdue(Session& session, CivilDate today, std::vector<Alert>& out);
void reminders_due(Session& session, CivilDate today, std::vector<Alert>& out);
void expenses_due(Session& session, const HoldingViewList& views, CivilDate today, std::vector<Alert>& out);

}  // namespace nuvra::alerts
