// The alert rules read from the holding views: shelter unlocks, rent, bonds, leases and
// the reminders kept on a property.
#include "analytics/alerts_rules.h"
#include "analytics/tax_shelters.h"
#include "property/leases.h"

namespace nuvra::alerts {
namespace {

// A member that cannot be read as text becomes an empty string, so the alert is still produced
// with a gap in its detail.
std::string text_or_empty(const Json& block, const char* key) { return member_text(block, key).value_or(""); }

// Drops any fraction, and a member without a number reads as 0. For a day count 0 also means due
// today, so a caller that must tell the two apart has to check another member first.
std::int64_t integer_of(const Json& block, const char* key) {
  return static_cast<std::int64_t>(member_number(block, key).value_or(0.0));
}

// Gives nullptr both when the property has no block and when its block is not a JSON object, so
// callers need one test. The pointer refers into `blocks` and lasts only as long as that map.
const Json* block_of(const HoldingView& view, const RentBlocks& blocks) {
  auto found = blocks.find(view.holding.id);
  return found != blocks.end() && found->second.is_object() ? &found->second : nullptr;
}

// Fills symbol and holding_id from the holding, which ties the alert to its row; the texts are
// moved in.
Alert about(const Holding& holding, std::string severity, std::string kind, std::string title, std::string detail,
            std::int64_t days) {
  return Alert{std::move(severity), std::move(kind), std::move(title), std::move(detail), days, holding.symbol, holding.id};
}

}  // namespace

void shelter_unlocks(App& app, const HoldingViewList& views, CivilDate today, std::vector<Alert>& out) {
  for (const auto& row : shelter_rows(app, views, today)) {
    // Past this line the row has a lock date. days_until_unlock is then read without a test of its
    // own, so shelter_rows must set the two together.
    if (row.shelter == "none" || !row.lock_until) continue;
    std::int64_t days = *row.days_until_unlock;
    std::string lock = iso_date(*row.lock_until);
    // The unlock day itself has days = 0 and belongs to the second branch, as already sellable. So
    // 30 to 1 announce the unlock, 0 to -7 report it, and a row at 31 or -8 gives nothing.
    if (days >= 1 && days <= 30) {
      out.push_back(Alert{"info", "tax_lock", row.symbol + " ปลดล็อก " + count_text(days) + " วัน",
                          row.shelter + " unlock " + lock + " · เตรียมแผนขาย/ถือต่อ", days, row.symbol, row.holding_id});
    } else if (days <= 0 && days >= -7) {
      out.push_back(Alert{"info", "tax_unlocked", row.symbol + " เพิ่งปลดล็อก",
                          row.shelter + " ขายได้แล้วเมื่อ " + lock + " (ภายใน 7 วันที่ผ่านมา)", days, row.symbol,
                          row.holding_id});
    }
  }
}

// Leases and payments are each loaded once, then looked up per view, so the number of queries does
// not grow with the portfolio. A property without an active lease gets no block, and both rent
// rules then pass over it.
RentBlocks rent_blocks_today(Session& session, const HoldingViewList& views, CivilDate today) {
  RentBlocks blocks;
  auto leases = active_leases(session, today);
  auto paid = paid_through_by_contract(session);
  for (const auto& view : views) {
    auto lease = leases.find(view.holding.id);
    if (view.holding.asset_type != "real_estate" || lease == leases.end()) continue;
    // Payments are keyed by contract id, not holding id. A contract with no entry is passed on as
    // nullopt.
    auto paid_through = paid.find(lease->second.id);
    blocks[view.holding.id] = rent_period_block(view.holding, lease->second,
                                                paid_through == paid.end() ? std::nullopt : std::optional(paid_through->second), today);
  }
  return blocks;
}

void rent_overdue(const HoldingViewList& views, const RentBlocks& blocks, std::vector<Alert>& out) {
  for (const auto& view : views) {
    const Json* found = block_of(view, blocks);
    if (!found) continue;
    const Json& block = *found;
    if (block.value("is_overdue", false) != true) continue;
    // An overdue block counts days below zero. With -16 days and a balance of -1 the title says 16
    // days and the alert is a warning because 16 reaches 14; with -3 days and a balance of -2 it
    // is a warning because two periods are owed.
    std::int64_t days = integer_of(block, "days_until_next_due");
    std::int64_t balance = integer_of(block, "balance_periods");
    std::int64_t overdue_days = -days;
    bool behind = balance <= -2;
    std::string title = holding_name(view.holding) + ": ค่าเช่าเลย " + count_text(overdue_days) + " วัน";
    if (behind) title += " · ค้าง " + count_text(-balance) + " งวด";
    // The alert keeps the signed day count, while the title shows the positive one.
    out.push_back(about(view.holding, overdue_days >= 14 || behind ? "warn" : "info", "rent_overdue", title,
                        "งวด " + text_or_empty(block, "next_to_mark_period_start") + " · ครบกำหนด " +
                            text_or_empty(block, "next_to_mark_due_date") + " · ยังไม่ได้กดจ่าย",
                        days));
  }
}

void rent_due_soon(const HoldingViewList& views, const RentBlocks& blocks, std::vector<Alert>& out) {
  for (const auto& view : views) {
    const Json* found = block_of(view, blocks);
    if (!found) continue;
    const Json& block = *found;
    // The same flag selects the blocks for rent_overdue, so one property never appears under both
    // rent rules.
    if (block.value("is_overdue", false) == true) continue;
    auto due = member_text(block, "next_to_mark_due_date");
    // This test comes before the day count is read: without a due date, a missing count would read
    // as 0 and announce rent due today.
    if (!due) continue;
    std::int64_t days = integer_of(block, "days_until_next_due");
    if (days < 0 || days > 14) continue;
    out.push_back(about(view.holding, "info", "rent_due_soon",
                        holding_name(view.holding) + ": ค่าเช่าครบใน " + count_text(days) + " วัน",
                        "ครบกำหนด " + *due + " · เตรียมเก็บ/กดบันทึกเมื่อจ่าย", days));
  }
}

void bond_maturities(const HoldingViewList& views, CivilDate today, std::vector<Alert>& out) {
  for (const auto& view : views) {
    const Holding& holding = view.holding;
    // A stored date can be present and still not exist in the calendar; ok() drops it before any
    // day arithmetic or formatting.
    if (holding.asset_type != "thai_bond" || !holding.maturity_date || !holding.maturity_date->ok()) continue;
    std::int64_t days = days_between(today, *holding.maturity_date);
    // Both ends count: a bond maturing today or in exactly 60 days is listed, and one that matured
    // yesterday is not.
    if (days < 0 || days > 60) continue;
    out.push_back(about(holding, "info", "bond_maturity",
                        holding.symbol + ": พันธบัตรครบกำหนดใน " + count_text(days) + " วัน",
                        "ครบกำหนด " + iso_date(*holding.maturity_date) + " · เตรียมแผนต่ออายุ/รับเงินคืน", days));
  }
}

void leases_ending(Session& session, const HoldingViewList& views, CivilDate today, std::vector<Alert>& out) {
  auto leases = active_leases(session, today);
  for (const auto& view : views) {
    if (view.holding.asset_type != "real_estate") continue;
    auto found = leases.find(view.holding.id);
    // A lease without an end date has nothing to count down to.
    if (found == leases.end() || !found->second.end_date) continue;
    CivilDate end = *found->second.end_date;
    std::int64_t days = days_between(today, end);
    if (days < 0 || days > 60) continue;
    // The last 30 days are a warning; days 31 to 60 are information.
    out.push_back(about(view.holding, days <= 30 ? "warn" : "info", "lease_ending",
                        holding_name(view.holding) + ": สัญญาเช่าหมดใน " + count_text(days) + " วัน",
                        "สิ้นสุดสัญญา " + iso_date(end) + " · เตรียมต่อสัญญา/หาผู้เช่า", days));
  }
}

void property_reminders(const HoldingViewList& views, CivilDate today, std::vector<Alert>& out) {
  for (const auto& view : views) {
    const Holding& holding = view.holding;
    if (holding.asset_type != "real_estate" || !holding.custom_reminders || !holding.custom_reminders->is_object()) continue;
    for (const auto& [reminder_name, stored] : holding.custom_reminders->items()) {
      // The text built here names the holding and the reminder in the log if the entry is
      // unreadable; a bad entry costs only itself, and the loop goes on.
      auto entry = reminder_entry(stored, "of holding " + std::to_string(holding.id) + " \"" + reminder_name + "\"");
      if (!entry) continue;
      std::int64_t days = days_between(today, entry->due);
      // There is no lower limit, so a property reminder that has passed stays listed, as a
      // warning, until its stored entry changes. Custom assets differ: their one-off reminders
      // drop out after 30 days.
      if (days > 30) continue;
      std::string title = holding_name(holding) + ": " + reminder_name +
                          (days > 0 ? " อีก " + count_text(days) + " วัน" : " เลย " + count_text(-days) + " วัน");
      out.push_back(about(holding, days <= 0 ? "warn" : "info", "custom_reminder", title,
                          "ครบ " + iso_date(entry->due) + repeat_text(*entry) + " · " + holding.display_name, days));
    }
  }
}

}  // namespace nuvra::alerts
