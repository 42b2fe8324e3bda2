// The alert list: every dated obligation or warning across the portfolio, gathered on each
// request. The alerts endpoint, the Today panel, the export and the monthly report all call
// compute_alerts, so each of them shows the same items with the same texts.
//
// Contract:
// - Rules run in a fixed order (shelter unlocks, rent overdue, rent due soon, bond
//   maturities, leases ending, property reminders, custom-asset reminders and date fields,
//   liability payoffs and instalments, receivables overdue, reminders due, expenses due),
//   then the list is sorted by severity (critical, warn, info), stably, so each rule's order
//   is kept within a severity.
// - `today` is the one date every rule of the answer uses; rent positions are worked out for
//   it from the leases, not taken from views that may have been built on an earlier day.
// - A failure in the custom-asset and liability rules ends those rules for the request, and
//   one in the expense rule ends that rule; what the other rules found is still returned.
//   A stored reminder entry that is not a readable date, or whose every_months is not a
//   number, is skipped with a warning.
// - An alert: severity, kind, title, detail, days (signed: negative when past), symbol
//   (or null), and holding_id on alerts about a holding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"
#include "store/database.h"
#include "valuation/holding_view_list.h"

namespace nuvra {

namespace alerts {

struct Alert {
  std::string severity;  // "info", "warn" or "critical"
  std::string kind;
  std::string title;
  std::string detail;
  std::int64_t days = 0;
  std::optional<std::string> symbol;
  std::optional<std::int64_t> holding_id;
};

}  // namespace alerts

// The sorted alert list.
std::vector<alerts::Alert> collect_alerts(App& app, Session& session, const HoldingViewList& views,
                                          CivilDate today);
// The same list as JSON.
Json compute_alerts(App& app, Session& session, const HoldingViewList& views, CivilDate today);
// The alerts endpoint's answer, {count, by_severity, alerts, note}, written straight from a
// sorted list: at a thousand alerts a JSON tree costs more than gathering them.
std::string alerts_answer_text(const std::vector<alerts::Alert>& sorted);

}  // namespace nuvra
