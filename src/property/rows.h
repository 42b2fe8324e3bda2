// Rental property and the linked ledgers: lease contracts and their rent payments,
// expenses and custom assets (registered in property/tables.cpp). Expenses and custom
// assets may be linked to a holding (linked_type "holding", linked_id its id); the link is
// cleared, never the row, when that holding is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/row_mapping.h"

namespace nuvra {

// A lease on one holding. A null end_date leaves it open-ended; ended_early and ended_date record
// a termination separately, so end_date need not be overwritten.
struct LeaseContract {
  static constexpr const char* TABLE = "lease_contract";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::int64_t holding_id = 0;
  CivilDate start_date{};
  OptionalDate end_date;
  double rent_monthly = 0.0;
  OptionalNumber broker_fee;
  OptionalText tenant_note;
  OptionalText agent_note;
  // LeaseContractCreate has no field for this, so a lease starts as false; LeaseContractUpdate can
  // set it but not to null, as the column is NOT NULL.
  bool ended_early = false;
  OptionalDate ended_date;
  Instant created_at{};
  Instant updated_at{};

  // Self may be const or not, so the same list can read a row or fill it. The names and their
  // order match LEASE_CONTRACT_SQL in tables.cpp; a new member needs its line here and its column
  // there.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("holding_id", row.holding_id);
    visit("start_date", row.start_date);
    visit("end_date", row.end_date);
    visit("rent_monthly", row.rent_monthly);
    visit("broker_fee", row.broker_fee);
    visit("tenant_note", row.tenant_note);
    visit("agent_note", row.agent_note);
    visit("ended_early", row.ended_early);
    visit("ended_date", row.ended_date);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

// A payment for one rent period, found by contract and period_start. paid_date is not optional, so
// an unpaid period has no row instead of a row with a blank date.
struct LeasePayment {
  static constexpr const char* TABLE = "lease_payment";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::int64_t lease_contract_id = 0;
  CivilDate period_start{};
  CivilDate due_date{};
  double amount = 0.0;
  CivilDate paid_date{};
  Instant created_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("lease_contract_id", row.lease_contract_id);
    visit("period_start", row.period_start);
    visit("due_date", row.due_date);
    visit("amount", row.amount);
    visit("paid_date", row.paid_date);
    visit("created_at", row.created_at);
  }
};

struct CustomAsset {
  static constexpr const char* TABLE = "custom_asset";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string ext_id;
  std::string name;
  double value_thb = 0.0;
  OptionalNumber income_monthly;
  OptionalText notes;
  OptionalJson custom_fields;
  OptionalText linked_type;
  OptionalInteger linked_id;
  // Has three states: true, false and null. New rows start as true, and custom_asset_figures
  // passes the value on as it is, so null must not be folded into false here.
  OptionalBool include_in_networth = true;
  OptionalJson custom_reminders;
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

  // The Optional members are exactly the columns without NOT NULL in CUSTOM_ASSET_SQL; keep the
  // two in step, or a null could meet a member that cannot hold it.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("ext_id", row.ext_id);
    visit("name", row.name);
    visit("value_thb", row.value_thb);
    visit("income_monthly", row.income_monthly);
    visit("notes", row.notes);
    visit("custom_fields", row.custom_fields);
    visit("linked_type", row.linked_type);
    visit("linked_id", row.linked_id);
    visit("include_in_networth", row.include_in_networth);
    visit("custom_reminders", row.custom_reminders);
    visit("is_active", row.is_active);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

struct Expense {
  static constexpr const char* TABLE = "expense";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string name;
  // The defaults of category, kind, amount and is_active repeat the fallbacks in ExpenseCreate, so
  // a row built in code starts like one from a request; change them together.
  std::string category = "other";
  std::string kind = "recurring";
  // ExpenseCreate refuses negative amounts: income is marked by direction, as in 500 with
  // "inflow", not by -500.
  double amount = 0.0;
  OptionalInteger due_day;
  OptionalDate next_due;
  OptionalInteger service_rounds;
  OptionalInteger service_interval_days;
  OptionalText notes;
  // linked_type and linked_id belong together: an id alone does not say which table it points
  // into.
  OptionalText linked_type;
  OptionalInteger linked_id;
  OptionalInteger every_months;
  OptionalBool notify = true;
  OptionalBool record_as_expense = true;
  OptionalText direction = std::string("outflow");
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("name", row.name);
    visit("category", row.category);
    visit("kind", row.kind);
    visit("amount", row.amount);
    visit("due_day", row.due_day);
    visit("next_due", row.next_due);
    visit("service_rounds", row.service_rounds);
    visit("service_interval_days", row.service_interval_days);
    visit("notes", row.notes);
    visit("linked_type", row.linked_type);
    visit("linked_id", row.linked_id);
    visit("every_months", row.every_months);
    visit("notify", row.notify);
    visit("record_as_expense", row.record_as_expense);
    visit("direction", row.direction);
    visit("is_active", row.is_active);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

}  // namespace nuvra
