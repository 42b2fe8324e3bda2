/*
 * Joins the separate rules into one answer: collect_alerts runs them in turn over the same views
 * and date, each appending to one vector, then orders that vector by severity. From the sorted
 * list compute_alerts builds a JSON tree, while alerts_answer_text writes text directly and adds
 * totals per severity. A change to an alert's members therefore has to be made in both alert_json
 * and append_alert. The formatting and reminder helpers at the top are shared with the rules.
 */
#include "analytics/alerts_list.h"

#include <algorithm>
#include <cmath>

#include "analytics/alerts_rules.h"
#include "analytics/answer_writer.h"
#include "core/logging.h"
#include "core/numbers.h"
#include "ledgers/calendar.h"

namespace nuvra {
namespace alerts {

// The result is also used as an index into a three-element array, so it must stay within 0 to 2.
// An unknown severity ranks as info.
int severity_rank(const std::string& severity) {
  if (severity == "critical") return 2;
  if (severity == "warn") return 1;
  return 0;
}

Json alert_json(const Alert& alert) {
  Json item = Json::object();
  item["severity"] = alert.severity;
  item["kind"] = alert.kind;
  item["title"] = alert.title;
  item["detail"] = alert.detail;
  item["days"] = alert.days;
  item["symbol"] = alert.symbol ? Json(*alert.symbol) : Json(nullptr);
  if (alert.holding_id) item["holding_id"] = *alert.holding_id;
  return item;
}

std::string holding_name(const Holding& holding) {
  return holding.display_name.empty() ? holding.symbol : holding.display_name;
}

std::string whole_baht(double amount) {
  std::string digits = format_fixed(round_to(amount, 0), 0);
  std::string sign;
  // The sign is taken off before grouping, as it would be counted as a digit: "-123" has four
  // characters and would become "-,123".
  if (!digits.empty() && digits.front() == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left form whole groups of three. For "12500", at i = 2
    // three digits are left, which gives "12,500"; the i > 0 test keeps a comma from leading
    // "125".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  // A small negative amount such as -0.4 can round to "-0"; the sign is dropped so that it reads
  // "0".
  return (grouped == "0" ? "" : sign) + grouped;
}

std::string count_text(std::int64_t value) { return std::to_string(value); }

std::optional<ReminderEntry> reminder_entry(const Json& entry, const std::string& where) {
  // Far enough for any real repeat, small enough that month arithmetic cannot overflow.
  constexpr double MAX_EVERY_MONTHS = 120000;
  // A plain value is itself the date; for an object the pointer moves to its "date" member, and is
  // null when there is none.
  const Json* date_value = &entry;
  std::optional<std::int64_t> every;
  if (entry.is_object()) {
    date_value = json_member(entry, "date");
    const Json* months = json_member(entry, "every_months");
    if (months && !months->is_null()) {
      auto number = json_number(*months);
      if (!number) {
        logger("analytics")->warn("reminder {}: every_months is not a number; skipped", where);
        return std::nullopt;
      }
      // A number below 1 means no repeat, and a fraction is cut, so 2.9 becomes 2. The cap is
      // applied before the cast because converting a double too large for the integer type is
      // undefined.
      if (*number >= 1) every = static_cast<std::int64_t>(std::min(*number, MAX_EVERY_MONTHS));
    }
  }
  auto text = date_value ? json_text(*date_value) : std::nullopt;
  auto day = text ? parse_iso_date(*text) : std::nullopt;
  if (!day) {
    logger("analytics")->warn("reminder {}: no readable date; skipped", where);
    return std::nullopt;
  }
  ReminderEntry result{*day, every};
  // The repeat is added once, not until the date lies ahead: 2024-01-15 with 6 months is due
  // 2024-07-15 even when that has long passed, which is how a late task shows as overdue. A step
  // beyond the calendar becomes the last ledger date.
  if (every) result.due = step_months(*day, *every).value_or(last_ledger_date());
  return result;
}

std::string repeat_text(const ReminderEntry& entry) {
  return entry.every_months ? " (ทุก " + count_text(*entry.every_months) + " เดือน)" : "";
}

}  // namespace alerts

namespace {

constexpr const char* ALERTS_NOTE =
    "Drift และ Concentration alerts ย้ายไป Port Health → Rebalance section (มี action size + macro context + theory)";

// Runs a group of rules whose failure ends only that group for this request.
template <class F>
void contained(const char* group, F&& rules) {
  // Alerts a rule appended before it threw stay in the list. Exceptions not derived from
  // std::exception pass through.
  try {
    rules();
  } catch (const std::exception& error) {
    logger("analytics")->warn("alerts: {} skipped: {}", group, error.what());
  }
}

}  // namespace

std::vector<alerts::Alert> collect_alerts(App& app, Session& session, const HoldingViewList& views,
                                          CivilDate today) {
  using namespace alerts;
  std::vector<Alert> found;
  shelter_unlocks(app, views, today, found);
  // Worked out once and shared by the two rent rules, so both judge the same position.
  RentBlocks rent = rent_blocks_today(session, views, today);
  rent_overdue(views, rent, found);
  rent_due_soon(views, rent, found);
  bond_maturities(views, today, found);
  leases_ending(session, views, today, found);
  property_reminders(views, today, found);
  // The two rules share one group, so a failure in custom assets also skips liabilities. Rules
  // called outside `contained` pass their exceptions to the caller.
  contained("custom assets and liabilities", [&] {
    custom_asset_alerts(session, today, found);
    liability_alerts(session, today, found);
  });
  receivables_overdue(session, today, found);
  reminders_due(session, today, found);
  contained("expenses", [&] { expenses_due(session, views, today, found); });
  // A stable sort by severity: with three ranks, one pass per rank keeps each rule's order
  // and moves every alert once.
  std::vector<int> ranks;
  ranks.reserve(found.size());
  // Ranks are taken before anything is moved: a moved-from severity may be empty, would then rank
  // as info, and the emptied alert would be added again in the last pass.
  for (const auto& alert : found) ranks.push_back(severity_rank(alert.severity));
  std::vector<Alert> sorted;
  sorted.reserve(found.size());
  for (int rank = 2; rank >= 0; --rank) {
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (ranks[i] == rank) sorted.push_back(std::move(found[i]));
    }
  }
  return sorted;
}

Json compute_alerts(App& app, Session& session, const HoldingViewList& views, CivilDate today) {
  Json list = Json::array();
  auto sorted = collect_alerts(app, session, views, today);
  // The reserve is made on the array inside the JSON value, which avoids regrowth while the alerts
  // are added.
  list.get_ref<Json::array_t&>().reserve(sorted.size());
  for (const auto& alert : sorted) list.push_back(alerts::alert_json(alert));
  return list;
}

namespace {

void append_alert(std::string& out, const alerts::Alert& alert) {
  out += '{';
  MemberWriter members{out};
  members.text("severity", alert.severity);
  members.text("kind", alert.kind);
  members.text("title", alert.title);
  members.text("detail", alert.detail);
  members.integer("days", alert.days);
  members.text_or_null("symbol", alert.symbol);
  if (alert.holding_id) members.integer("holding_id", *alert.holding_id);
  out += '}';
}

}  // namespace

std::string alerts_answer_text(const std::vector<alerts::Alert>& sorted) {
  // Indexed by severity_rank, so critical is at 2 and info at 0.
  std::int64_t by_rank[3] = {0, 0, 0};
  for (const auto& alert : sorted) ++by_rank[alerts::severity_rank(alert.severity)];
  std::string out;
  out.reserve(256 + sorted.size() * 256);
  out += '{';
  MemberWriter answer{out};
  answer.integer("count", static_cast<std::int64_t>(sorted.size()));
  // The nested object goes into the same string, so its braces are written by hand and must be
  // closed before `answer` writes its next member.
  answer.key("by_severity") += '{';
  MemberWriter counts{out};
  counts.integer("critical", by_rank[2]);
  counts.integer("warn", by_rank[1]);
  counts.integer("info", by_rank[0]);
  out += '}';
  answer.key("alerts") += '[';
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += ',';
    append_alert(out, sorted[i]);
  }
  out += ']';
  answer.text("note", ALERTS_NOTE);
  out += '}';
  return out;
}

}  // namespace nuvra
