// The alert rules read from the side ledgers: custom assets, liabilities, receivables,
// reminders and expenses.
#include <map>

#include "analytics/alerts_rules.h"
#include "core/logging.h"
#include "core/text.h"
#include "ledgers/calendar.h"
#include "ledgers/receivables.h"
#include "ledgers/rows.h"
#include "property/expenses.h"
#include "property/rows.h"

namespace nuvra::alerts {
namespace {

// "อีก n วัน" ahead, "วันนี้" today, "เลย n วัน" past.
std::string when_text(std::int64_t days) {
  if (days > 0) return "อีก " + count_text(days) + " วัน";
  if (days == 0) return "วันนี้";
  return "เลย " + count_text(-days) + " วัน";
}

// For alerts with no holding behind them: symbol is written as null in the answer and holding_id
// is left out.
Alert unlinked(std::string severity, std::string kind, std::string title, std::string detail, std::int64_t days) {
  return Alert{std::move(severity), std::move(kind), std::move(title), std::move(detail), days, std::nullopt, std::nullopt};
}

void custom_asset_reminders(const CustomAsset& asset, CivilDate today, std::vector<Alert>& out) {
  // Reminders are stored as a JSON object of name to entry; any other shape is treated as having
  // none.
  if (!asset.custom_reminders || !asset.custom_reminders->is_object()) return;
  for (const auto& [reminder_name, stored] : asset.custom_reminders->items()) {
    auto entry = reminder_entry(stored, "of custom asset " + std::to_string(asset.id) + " \"" + reminder_name + "\"");
    if (!entry) continue;
    std::int64_t days = days_between(today, entry->due);
    // The limit of 45 days ahead holds for all entries, but the limit of 30 days past holds only
    // for one-off ones. A repeating task 90 days late is still listed, because it stays due until
    // its date is moved on; a one-off reminder 31 days late is dropped.
    if (days > 45 || (!entry->every_months && days < -30)) continue;
    // Seven days or fewer is a warning, and that includes every past date.
    out.push_back(unlinked(days <= 7 ? "warn" : "info", "custom_reminder",
                           asset.name + ": " + reminder_name + " " + when_text(days),
                           "ครบ " + iso_date(entry->due) + repeat_text(*entry), days));
  }
}

void custom_asset_dates(const CustomAsset& asset, CivilDate today, std::vector<Alert>& out) {
  if (!asset.custom_fields || !asset.custom_fields->is_object()) return;
  // Field names in the stored JSON with the label shown for each. The order here is the order of
  // an asset's alerts, and a new date field needs only a new row.
  static const std::pair<const char*, const char*> DATE_FIELDS[] = {
      {"tax_expiry", "ภาษี/พ.ร.บ."}, {"warranty_expiry", "ประกันหมด"}, {"due_date", "ครบกำหนดชำระ"}};
  for (const auto& [field, label] : DATE_FIELDS) {
    const Json* value = json_member(*asset.custom_fields, field);
    // An absent or null field is normal and passes silently; a value that is there but yields no
    // date is logged below, and the other fields are still tried.
    if (!value || value->is_null()) continue;
    auto text = json_text(*value);
    auto day = text ? leading_iso_date(*text) : std::nullopt;
    if (!day) {
      logger("analytics")->warn("custom asset {}: {} is not a readable date; skipped", asset.id, field);
      continue;
    }
    std::int64_t days = days_between(today, *day);
    // These dates do not repeat, so the 30-day limit on past dates applies to all of them.
    if (days > 45 || days < -30) continue;
    out.push_back(unlinked(days <= 7 ? "warn" : "info", "custom_reminder", asset.name + ": " + label + " " + when_text(days),
                           "ครบ " + iso_date(*day), days));
  }
}

// A kind without a label here is shown as it is stored.
std::string expense_kind_label(const std::string& kind) {
  if (kind == "service") return "แพ็กเกจบริการ";
  if (kind == "annual") return "รายปี";
  if (kind == "one_time") return "รายครั้ง";
  return kind;
}

}  // namespace

// Two passes over the same rows put the reminders of all assets ahead of any date field. Merging
// the loops would change the order of the list.
void custom_asset_alerts(Session& session, CivilDate today, std::vector<Alert>& out) {
  auto assets = select_rows<CustomAsset>(session, "WHERE is_active = 1 ORDER BY id");
  for (const auto& asset : assets) custom_asset_reminders(asset, today, out);
  for (const auto& asset : assets) custom_asset_dates(asset, today, out);
}

// One query feeds two passes, so payoffs come before instalments. A liability with both a payoff
// date and a due day can appear in each.
void liability_alerts(Session& session, CivilDate today, std::vector<Alert>& out) {
  auto liabilities = select_rows<Liability>(session, "WHERE is_active = 1 ORDER BY id");
  for (const auto& row : liabilities) {
    if (!row.payoff_date) continue;
    std::int64_t days = days_between(today, *row.payoff_date);
    // A payoff stays visible for 30 days after its date, and the day itself already gets the text
    // for a finished debt.
    if (days < -30 || days > 60) continue;
    std::string title = row.name + (days > 0 ? ": ปลดหนี้ อีก " + count_text(days) + " วัน" : ": ปลดหนี้ ครบแล้ว");
    out.push_back(unlinked("info", "liability_payoff", title, "กำหนดปิดยอด " + iso_date(*row.payoff_date), days));
  }
  for (const auto& row : liabilities) {
    // due_day is a day of the month, so a value outside 1 to 31 is skipped before it is narrowed
    // to int.
    if (!row.due_day || *row.due_day < 1 || *row.due_day > 31) continue;
    int day = static_cast<int>(*row.due_day);
    CivilDate next = anchored_in_month(today, day);
    // Once this month's due day has passed, the next one is in the following month. On 30 March
    // with due day 5, 5 March is past, so next becomes 5 April, 6 days ahead, and is listed. On 20
    // March the same date is 16 days ahead and is not.
    if (next < today) {
      // The step starts from the 1st because that day exists in every month; stepping from 31
      // January would aim at a day February lacks. If the step gives no date, the liability is
      // skipped.
      auto following = step_months(CivilDate{today.year(), today.month(), date::day{1}}, 1);
      if (!following) continue;
      next = anchored_in_month(*following, day);
    }
    std::int64_t days = days_between(today, next);
    // No lower limit is needed, since next was moved on if it lay before today.
    if (days > 7) continue;
    out.push_back(unlinked("info", "liability_due", row.name + ": ครบกำหนดผ่อน อีก " + count_text(days) + " วัน",
                           "ทุกวันที่ " + count_text(*row.due_day) + " · ครั้งถัดไป " + iso_date(next), days));
  }
}

void receivables_overdue(Session& session, CivilDate today, std::vector<Alert>& out) {
  for (const auto& row : select_rows<Receivable>(session, "WHERE is_active = 1 ORDER BY id")) {
    // The position is worked out for `today` from the row, not read from a stored flag.
    Json state = receivable_state(row, today);
    if (state.value("is_overdue", false) != true) continue;
    auto days_until_due = static_cast<std::int64_t>(member_number(state, "days_until_due").value_or(0.0));
    auto balance = static_cast<std::int64_t>(member_number(state, "balance_periods").value_or(0.0));
    // Flipped for the text and the 14-day test only; the alert itself carries days_until_due with
    // its sign.
    std::int64_t days = -days_until_due;
    bool behind = balance <= -2;
    std::string title = row.name + ": เลย " + count_text(days) + " วัน";
    if (behind) title += " · ค้าง " + count_text(-balance) + " งวด";
    // A missing or empty source leaves the phrase out altogether.
    std::string source = row.source && !row.source->empty() ? " จาก " + *row.source : "";
    out.push_back(unlinked(days >= 14 || behind ? "warn" : "info", "receivable_overdue", title,
                           "งวด " + member_text(state, "next_to_mark_period_start").value_or("") + source +
                               " · ยังไม่ได้ลงว่าจ่าย",
                           days_until_due));
  }
}

void reminders_due(Session& session, CivilDate today, std::vector<Alert>& out) {
  for (const auto& row : select_rows<Reminder>(session, "WHERE is_active = 1 ORDER BY next_reminder_date, id")) {
    std::int64_t days = days_between(today, row.next_reminder_date);
    // Reminders appear from their day onwards with no limit on how late they are. The query sorts
    // by date, so the longest overdue come first.
    if (days > 0) continue;
    std::string title = "📌 " + row.title + (days < 0 ? " · เลย " + count_text(-days) + " วัน" : "");
    // Trimming makes a note of blanks count as empty, so the detail falls back to the date.
    std::string note = trim(row.note.value_or(""));
    out.push_back(unlinked("info", "reminder_due", title, note.empty() ? "นัด " + iso_date(row.next_reminder_date) : note, days));
  }
}

void expenses_due(Session& session, const HoldingViewList& views, CivilDate today, std::vector<Alert>& out) {
  constexpr int HORIZON_DAYS = 45;
  std::map<std::int64_t, const Holding*> holdings;
  // The map holds pointers into `views`, so linked holdings are found without copying them;
  // `views` must stay unchanged while the map is in use.
  for (const auto& view : views) holdings.emplace(view.holding.id, &view.holding);
  // If 45 days ahead cannot be represented, the last ledger date serves as the horizon.
  CivilDate horizon = step_days(today, HORIZON_DAYS).value_or(last_ledger_date());
  for (const auto& expense : select_rows<Expense>(session, "WHERE is_active = 1 ORDER BY id")) {
    if (!expense_should_notify(expense)) continue;
    const Holding* linked = nullptr;
    // An expense linked to a holding that is not among the views still gives its alerts, just
    // without the name prefix, symbol and holding_id.
    if (expense.linked_type.value_or("") == "holding" && expense.linked_id) {
      auto found = holdings.find(*expense.linked_id);
      if (found != holdings.end()) linked = found->second;
    }
    std::string prefix = linked ? holding_name(*linked) + ": " : "";
    std::string rounds = expense.kind == "service" && expense.service_rounds.value_or(0) != 0
                             ? " · " + count_text(*expense.service_rounds) + " รอบ/ปี"
                             : "";
    // The same for every occurrence: worked out once per expense.
    std::string what = expense_kind_label(expense.kind) + " · " + whole_baht(expense.amount) + " บาท · กำหนด ";
    // One expense can give several alerts, one for each occurrence returned for the period up to
    // the horizon.
    for (const auto& day : expense_next_occurrences(expense, today, horizon)) {
      std::int64_t days = days_between(today, day);
      std::string when = days < 0 ? "เลยกำหนด " + count_text(-days) + " วัน" : "ครบใน " + count_text(days) + " วัน";
      Alert alert{days <= 7 ? "warn" : "info",
                  "expense_due",
                  prefix + expense.name + " " + when,
                  what + iso_date(day) + rounds,
                  days,
                  linked ? std::optional<std::string>(linked->symbol) : std::nullopt,
                  linked ? std::optional<std::int64_t>(linked->id) : std::nullopt};
      out.push_back(std::move(alert));
    }
  }
}

}  // namespace nuvra::alerts
