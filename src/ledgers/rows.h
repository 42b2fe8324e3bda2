// The side ledgers: receivables, reminders, business income with its monthly entries,
// and liabilities (registered in ledgers/tables.cpp). Deleting a BusinessIncome through
// delete_row deletes its entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/row_mapping.h"

namespace nuvra {

// One monthly payer. Only the last paid period is stored; due dates, overdue state and balance are
// worked out from it by receivable_state.
struct Receivable {
  static constexpr const char* TABLE = "receivable";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string name;
  OptionalText source;
  OptionalNumber amount;
  // Creating a receivable requires an anchor day, so this default does not stand in for a missing
  // one in a validated request.
  std::int64_t anchor_day = 1;
  // Days after the period start before the payment is overdue. The default matches the fallback in
  // the ReceivableCreate schema; change both together.
  std::int64_t grace_days = 5;
  // Empty means never paid. When stepping to the next period only its year and month count, since
  // the day comes from the anchor again.
  OptionalDate last_paid_period_start;
  OptionalText notes;
  bool is_active = true;
  // No request schema offers the two timestamps; the insert and update helpers are given the clock
  // instead.
  Instant created_at{};
  Instant updated_at{};

  // Pairs each column name with its member. Self is deduced, so one list serves both const and
  // mutable rows. A member left out here is not seen by a visitor, and the names must match the
  // request schema's fields for a body to reach them.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("name", row.name);
    visit("source", row.source);
    visit("amount", row.amount);
    visit("anchor_day", row.anchor_day);
    visit("grace_days", row.grace_days);
    visit("last_paid_period_start", row.last_paid_period_start);
    visit("notes", row.notes);
    visit("is_active", row.is_active);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

// A dated to-do that is either one-off or repeating, depending on repeat_interval_days alone.
struct Reminder {
  static constexpr const char* TABLE = "reminder";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string title;
  OptionalText note;
  // Never null, unlike the other dates here. The default is not a valid calendar day, and
  // reminder_dots skips a row that still has it.
  CivilDate next_reminder_date{};
  // Null or below 1 makes the reminder a one-off, which turns inactive once it is done.
  OptionalInteger repeat_interval_days;
  OptionalDate last_done_date;
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("title", row.title);
    visit("note", row.note);
    visit("next_reminder_date", row.next_reminder_date);
    visit("repeat_interval_days", row.repeat_interval_days);
    visit("last_done_date", row.last_done_date);
    visit("is_active", row.is_active);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

// A named income stream. It holds no amount itself; the money is in BusinessIncomeEntry rows that
// point to it by business_id.
struct BusinessIncome {
  static constexpr const char* TABLE = "business_income";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string name;
  OptionalText category;
  OptionalText notes;
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("name", row.name);
    visit("category", row.category);
    visit("notes", row.notes);
    visit("is_active", row.is_active);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }

  // Must stay in step with BusinessIncomeEntry: it names that table and its business_id column in
  // SQL text, so renaming either there does not change it here.
  static void delete_owned(Session& session, const BusinessIncome& row);
};

// One stream's income for one month. The amount is a plain double, so an entry cannot hold an
// unknown amount, and the update schema refuses a null for it.
struct BusinessIncomeEntry {
  static constexpr const char* TABLE = "business_income_entry";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  // The id of the owning BusinessIncome. The default 0 is only a placeholder until the stream is
  // set.
  std::int64_t business_id = 0;
  CivilDate period{};  // always the first day of the month
  double amount = 0.0;
  OptionalText notes;
  Instant created_at{};
  Instant updated_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("business_id", row.business_id);
    visit("period", row.period);
    visit("amount", row.amount);
    visit("notes", row.notes);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

// The two linked_asset_ columns every database carries are not part of the row: nothing
// reads or writes them.
struct Liability {
  static constexpr const char* TABLE = "liability";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string name;
  // Same default as the LiabilityCreate fallback, and one of LIABILITY_KINDS.
  std::string kind = "other";
  // Held as a positive debt; the schema refuses values below 0.
  double outstanding_thb = 0.0;
  OptionalNumber interest_rate_pct;
  // Null is allowed: the instalment dots then still appear, with an amount of 0.
  OptionalNumber monthly_payment;
  // Without a due day a liability gets no instalment dots, though its payoff date can still give
  // one.
  OptionalInteger due_day;
  OptionalDate payoff_date;
  OptionalText notes;
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

  // liability_json removes created_at and updated_at by these names, so renaming them here would
  // let the timestamps into responses.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("name", row.name);
    visit("kind", row.kind);
    visit("outstanding_thb", row.outstanding_thb);
    visit("interest_rate_pct", row.interest_rate_pct);
    visit("monthly_payment", row.monthly_payment);
    visit("due_day", row.due_day);
    visit("payoff_date", row.payoff_date);
    visit("notes", row.notes);
    visit("is_active", row.is_active);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

}  // namespace nuvra
