// The row types of the portfolio tables: one plain struct per table, its fields named and
// typed as the columns, nullable columns as std::optional. Member initialisers are the
// program's defaults for a new row. Reading, inserting, updating and deleting go through
// the templates of store/row_mapping.h (read_row, select_rows, find_row, insert_row,
// update_row, upsert_row, delete_row, apply_json, row_json).
//
// NOT NULL DATE columns hold a CivilDate; one that could not be read from the file (an old
// or hand-edited row) is left as CivilDate{} whose ok() is false.
//
// Deleting a Holding through delete_row deletes its transactions (never its snapshots);
// deleting a BusinessIncome deletes its entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/row_mapping.h"

namespace nuvra {

using OptionalText = std::optional<std::string>;
using OptionalNumber = std::optional<double>;
using OptionalInteger = std::optional<std::int64_t>;
using OptionalDate = std::optional<CivilDate>;
using OptionalBool = std::optional<bool>;
using OptionalJson = std::optional<Json>;

// Keyed by the text proj_id rather than a generated number, so a row has to be given its key
// before it is stored. Apart from the key and last_refreshed_at, the columns are nullable: a fund
// known only by its id is still a valid row.
struct FundMaster {
  static constexpr const char* TABLE = "fund_master";
  static constexpr const char* KEYS[] = {"proj_id"};
  // False goes with a key taken from the data itself. The structs that set it to true have a
  // single integer key named id, which starts at 0 in a new row.
  static constexpr bool AUTO_ID = false;

  std::string proj_id;
  OptionalText proj_abbr_name;
  OptionalText proj_name_th;
  OptionalText proj_name_en;
  OptionalText fund_class_name;
  OptionalText fund_status;
  OptionalText comp_name_en;
  OptionalText comp_name_th;
  OptionalText policy_desc;
  OptionalText isin_code;
  Instant last_refreshed_at{};

  // Self is deduced as the row type or its const form, so one list serves both code that fills a
  // row and code that only reads it. The visitor gets the column name and a reference to the
  // member, not a copy, so assigning through that reference changes the row. A member left out of
  // this list is invisible to code that works through fields().
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    // The literal is the column name in SQL and is not derived from the member, so renaming the
    // member leaves the column alone, while a typo here compiles and shows up only at run time.
    visit("proj_id", row.proj_id);
    visit("proj_abbr_name", row.proj_abbr_name);
    visit("proj_name_th", row.proj_name_th);
    visit("proj_name_en", row.proj_name_en);
    visit("fund_class_name", row.fund_class_name);
    visit("fund_status", row.fund_status);
    visit("comp_name_en", row.comp_name_en);
    visit("comp_name_th", row.comp_name_th);
    visit("policy_desc", row.policy_desc);
    visit("isin_code", row.isin_code);
    visit("last_refreshed_at", row.last_refreshed_at);
  }
};

// One table serves the different kinds of asset, told apart by asset_type. Columns that concern
// only some kinds, such as coupons, gold or rent, are nullable, so std::nullopt can mean "does not
// apply" as well as "not known".
struct Holding {
  static constexpr const char* TABLE = "holdings";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string asset_type;
  std::string symbol;
  std::string display_name;
  // Amounts are binary doubles, so sums carry rounding error: 0.1 + 0.2 gives 0.30000000000000004.
  // Compare quantities and money with a tolerance, not with ==.
  double quantity = 0.0;
  double avg_cost_native = 0.0;
  std::string native_ccy = "THB";
  OptionalText proj_id;
  OptionalText fund_class_name;
  // There are two ways to have no date: std::nullopt for a NULL column, and an engaged CivilDate
  // whose ok() is false. Code that uses the date has to test both.
  OptionalDate maturity_date;
  OptionalNumber coupon_rate;
  OptionalNumber face_value;
  double accrued_interest = 0.0;
  OptionalInteger coupon_frequency;
  OptionalDate first_coupon_date;
  OptionalText bond_type;
  OptionalNumber withholding_tax_pct;
  OptionalDate issue_date;
  OptionalText issuer;
  OptionalText credit_rating;
  OptionalText gold_kind;
  OptionalNumber interest_rate_pct;
  OptionalNumber rent_monthly_gross;
  OptionalNumber rent_monthly_net;
  // This has three states: NULL, false and true. Writing `if (row.is_occupied)` asks whether a
  // value is present, not what it is, so a stored false passes the test. Use `*row.is_occupied`
  // after a check, or value_or().
  OptionalBool is_occupied = true;
  OptionalNumber current_price_native_override;
  OptionalText occupancy_status;
  OptionalDate lease_start_date;
  OptionalDate lease_end_date;
  // std::nullopt and a present Json(nullptr) are different values here. Testing the optional alone
  // does not show that there is an object or list inside.
  OptionalJson custom_fields;
  OptionalJson custom_reminders;
  OptionalText notes;
  // A new row holds a present false, so `if (row.is_shared)` is true even though the holding is
  // not shared. Use value_or(false) to read NULL and false alike.
  OptionalBool is_shared = false;
  // Unlike custom_fields this stays a plain string, so the type does not ensure that it parses.
  // The reader has to parse it and deal with both NULL and malformed text.
  OptionalText share_fields;  // JSON text of a list of field names
  Instant created_at{};
  Instant updated_at{};

  // A new column needs more than a member and a line here. init_db creates only tables that are
  // missing, so a changed CREATE statement does not reach an existing holdings table; the column
  // must also be in column_additions(), which ALTER TABLE applies. SQLite refuses to add a NOT
  // NULL column that way unless the definition gives a non-null default.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("asset_type", row.asset_type);
    visit("symbol", row.symbol);
    visit("display_name", row.display_name);
    visit("quantity", row.quantity);
    visit("avg_cost_native", row.avg_cost_native);
    visit("native_ccy", row.native_ccy);
    visit("proj_id", row.proj_id);
    visit("fund_class_name", row.fund_class_name);
    visit("maturity_date", row.maturity_date);
    visit("coupon_rate", row.coupon_rate);
    visit("face_value", row.face_value);
    visit("accrued_interest", row.accrued_interest);
    visit("coupon_frequency", row.coupon_frequency);
    visit("first_coupon_date", row.first_coupon_date);
    visit("bond_type", row.bond_type);
    visit("withholding_tax_pct", row.withholding_tax_pct);
    visit("issue_date", row.issue_date);
    visit("issuer", row.issuer);
    visit("credit_rating", row.credit_rating);
    visit("gold_kind", row.gold_kind);
    visit("interest_rate_pct", row.interest_rate_pct);
    visit("rent_monthly_gross", row.rent_monthly_gross);
    visit("rent_monthly_net", row.rent_monthly_net);
    visit("is_occupied", row.is_occupied);
    visit("current_price_native_override", row.current_price_native_override);
    visit("occupancy_status", row.occupancy_status);
    visit("lease_start_date", row.lease_start_date);
    visit("lease_end_date", row.lease_end_date);
    visit("custom_fields", row.custom_fields);
    visit("custom_reminders", row.custom_reminders);
    visit("notes", row.notes);
    visit("is_shared", row.is_shared);
    visit("share_fields", row.share_fields);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }

  // Only declared here because Transaction is defined further down; a body at this point could not
  // use it. The session is passed in so that the owned rows can be removed through the same
  // session as the holding.
  static void delete_owned(Session& session, const Holding& row);
};

// Belongs to a Holding through holding_id, which is a plain integer: the struct holds no pointer
// to the holding and does not check that it exists.
struct Transaction {
  static constexpr const char* TABLE = "transactions";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  // Starts at 0, which is only a placeholder. SQLite hands out generated row ids from 1 in an
  // empty table, so a row left at 0 does not point at a holding with a generated id.
  std::int64_t holding_id = 0;
  std::string type;
  std::string state = "executed";
  // A new row starts with a date that is not ok(), so it has to be set before the row is stored or
  // sorted by date.
  CivilDate order_date{};
  OptionalDate effective_date;
  // Units, amount and NAV are separately nullable, so any of them can be missing. Multiplying or
  // dividing them needs a check of each operand first, because dereferencing an empty optional is
  // undefined behaviour.
  OptionalNumber units;
  OptionalNumber amount_native;
  OptionalNumber nav_used;
  // A new row starts with a known fee of zero, but a stored NULL is still possible. Sums need
  // value_or(0.0), since the initialiser does not apply to a NULL read from the table.
  OptionalNumber fees_native = 0.0;
  OptionalText swap_pair_id;
  OptionalText confirmation_no;
  OptionalText notes;
  Instant created_at{};
  Instant updated_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("holding_id", row.holding_id);
    visit("type", row.type);
    visit("state", row.state);
    visit("order_date", row.order_date);
    visit("effective_date", row.effective_date);
    visit("units", row.units);
    visit("amount_native", row.amount_native);
    visit("nav_used", row.nav_used);
    visit("fees_native", row.fees_native);
    visit("swap_pair_id", row.swap_pair_id);
    visit("confirmation_no", row.confirmation_no);
    visit("notes", row.notes);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};
using Txn = Transaction;

// The key is symbol plus day. Source and currency are outside it, so prices for one symbol on one
// day from two sources compete for the same row: whichever is kept, there is only one.
struct PriceCache {
  static constexpr const char* TABLE = "price_cache";
  static constexpr const char* KEYS[] = {"symbol", "price_date"};
  static constexpr bool AUTO_ID = false;

  std::string symbol;
  // Part of the key, and not ok() until set, so it must be filled in before a lookup or an upsert.
  CivilDate price_date{};
  double price = 0.0;
  std::string currency;
  std::string source;
  Instant fetched_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("symbol", row.symbol);
    visit("price_date", row.price_date);
    visit("price", row.price);
    visit("currency", row.currency);
    visit("source", row.source);
    visit("fetched_at", row.fetched_at);
  }
};

// Repeats asset_type, symbol, currency and quantity instead of relying on the holding, so a
// snapshot can still be read after the holding is edited or deleted. The key allows one row per
// holding per day.
struct HoldingSnapshot {
  static constexpr const char* TABLE = "holding_snapshot";
  static constexpr const char* KEYS[] = {"snapshot_date", "holding_id"};
  static constexpr bool AUTO_ID = false;

  CivilDate snapshot_date{};
  std::int64_t holding_id = 0;
  std::string asset_type;
  std::string symbol;
  double quantity = 0.0;
  // Price and market values are nullable while the cost totals are not, so a row can record a
  // holding whose cost is known but whose price is not. Treating NULL as 0 would show such a
  // holding as a total loss.
  OptionalNumber price_native;
  std::string native_ccy = "THB";
  // The default agrees with native_ccy starting as THB. The two have to be changed together: a USD
  // row left at 1.0 would count 100 USD as 100 THB.
  double fx_to_thb = 1.0;
  OptionalNumber mv_native;
  OptionalNumber mv_thb;
  double cost_total_native = 0.0;
  double cost_total_thb = 0.0;
  double avg_cost_native = 0.0;
  std::string price_source;
  Instant created_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("snapshot_date", row.snapshot_date);
    visit("holding_id", row.holding_id);
    visit("asset_type", row.asset_type);
    visit("symbol", row.symbol);
    visit("quantity", row.quantity);
    visit("price_native", row.price_native);
    visit("native_ccy", row.native_ccy);
    visit("fx_to_thb", row.fx_to_thb);
    visit("mv_native", row.mv_native);
    visit("mv_thb", row.mv_thb);
    visit("cost_total_native", row.cost_total_native);
    visit("cost_total_thb", row.cost_total_thb);
    visit("avg_cost_native", row.avg_cost_native);
    visit("price_source", row.price_source);
    visit("created_at", row.created_at);
  }
};

// One row for the whole portfolio per day, as the date alone is the key. Writing a second time on
// the same day concerns the same row.
struct PortfolioSnapshot {
  static constexpr const char* TABLE = "portfolio_snapshot";
  static constexpr const char* KEYS[] = {"snapshot_date"};
  static constexpr bool AUTO_ID = false;

  CivilDate snapshot_date{};
  // The totals and the amounts per class are stored separately, and nothing in the struct derives
  // one from the other. Code that changes a class amount has to bring total_mv_thb into line
  // itself.
  double total_mv_thb = 0.0;
  double total_cost_thb = 0.0;
  double cash_thb = 0.0;
  double bond_thb = 0.0;
  double equity_thb = 0.0;
  double gold_thb = 0.0;
  double mf_thb = 0.0;
  double real_estate_thb = 0.0;
  std::int64_t holdings_count = 0;
  double net_external_flow_thb = 0.0;
  Instant created_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("snapshot_date", row.snapshot_date);
    visit("total_mv_thb", row.total_mv_thb);
    visit("total_cost_thb", row.total_cost_thb);
    visit("cash_thb", row.cash_thb);
    visit("bond_thb", row.bond_thb);
    visit("equity_thb", row.equity_thb);
    visit("gold_thb", row.gold_thb);
    visit("mf_thb", row.mf_thb);
    visit("real_estate_thb", row.real_estate_thb);
    visit("holdings_count", row.holdings_count);
    visit("net_external_flow_thb", row.net_external_flow_thb);
    visit("created_at", row.created_at);
  }
};

// The generated id says nothing about the dividend, so fetching the same one twice is not caught
// by the key, unlike in PriceCache. Code that refreshes these rows has to match on fund, class and
// dates.
struct DividendCache {
  static constexpr const char* TABLE = "dividend_cache";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string proj_id;
  OptionalText class_abbr_name;
  OptionalDate book_close_date;
  OptionalDate dividend_date;
  double dividend_value = 0.0;
  Instant fetched_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("proj_id", row.proj_id);
    visit("class_abbr_name", row.class_abbr_name);
    visit("book_close_date", row.book_close_date);
    visit("dividend_date", row.dividend_date);
    visit("dividend_value", row.dividend_value);
    visit("fetched_at", row.fetched_at);
  }
};

struct LeaseContract {
  static constexpr const char* TABLE = "lease_contract";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::int64_t holding_id = 0;
  CivilDate start_date{};
  // NULL leaves the contract without an end date, so comparisons with today need a check first.
  // ended_date is a separate column, which lets the agreed end remain when a contract stops
  // sooner.
  OptionalDate end_date;
  double rent_monthly = 0.0;
  OptionalNumber broker_fee;
  OptionalText tenant_note;
  OptionalText agent_note;
  // A plain bool, so `if (row.ended_early)` reads the value. It is not derived from ended_date;
  // the two need to be written together.
  bool ended_early = false;
  OptionalDate ended_date;
  Instant created_at{};
  Instant updated_at{};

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

struct LeasePayment {
  static constexpr const char* TABLE = "lease_payment";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::int64_t lease_contract_id = 0;
  CivilDate period_start{};
  CivilDate due_date{};
  double amount = 0.0;
  // Not nullable, so there is no NULL to say "not paid yet". A row is expected to carry a real
  // payment date, and one that is not ok() means the date is unset or unreadable.
  CivilDate paid_date{};
  // There is no updated_at in this table, so code that stamps both times on a row does not fit
  // this type.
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

// Amount may be NULL here, whereas Expense requires one, so totals over receivables have to skip
// or replace missing amounts.
struct Receivable {
  static constexpr const char* TABLE = "receivable";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string name;
  OptionalText source;
  OptionalNumber amount;
  // Held as a plain integer whose type sets no range. A value such as 31 does not exist in
  // February, so turning it into a date needs care in the shorter months.
  std::int64_t anchor_day = 1;
  std::int64_t grace_days = 5;
  // std::nullopt in a new row means no period has been recorded as paid. It names a period by its
  // start and is not the day the money came in.
  OptionalDate last_paid_period_start;
  OptionalText notes;
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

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

struct Reminder {
  static constexpr const char* TABLE = "reminder";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string title;
  OptionalText note;
  CivilDate next_reminder_date{};
  // NULL means there is no repeat interval. It must be checked before adding days to a date, since
  // 0 and NULL are different values.
  OptionalInteger repeat_interval_days;
  // Setting this does not move next_reminder_date. They are independent columns, so code that
  // completes a repeating reminder has to write both.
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

struct BusinessIncome {
  static constexpr const char* TABLE = "business_income";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string name;
  OptionalText category;
  OptionalText notes;
  // Not optional, unlike Holding::is_occupied, so a plain `if` tests the value itself.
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

  // The body is out of the class for the same reason as in Holding: BusinessIncomeEntry is defined
  // only below.
  static void delete_owned(Session& session, const BusinessIncome& row);
};

struct BusinessIncomeEntry {
  static constexpr const char* TABLE = "business_income_entry";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::int64_t business_id = 0;
  // The type cannot enforce this, so the caller has to normalise: 17 March 2024 is stored as
  // 2024-03-01. With that, two entries for one month compare equal on this column.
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
  std::string kind = "other";
  // The unit is fixed by the column: there is no currency beside it, so foreign debt has to be
  // converted before it is stored.
  double outstanding_thb = 0.0;
  OptionalNumber interest_rate_pct;
  OptionalNumber monthly_payment;
  // Only a day number, with no month or year, so an actual due date has to be worked out by the
  // reader. NULL means no day is set.
  OptionalInteger due_day;
  OptionalDate payoff_date;
  OptionalText notes;
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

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

struct CustomAsset {
  static constexpr const char* TABLE = "custom_asset";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  // A text identifier kept beside the numeric id. KEYS names only id, so ext_id does not act as
  // the row's key.
  std::string ext_id;
  std::string name;
  double value_thb = 0.0;
  OptionalNumber income_monthly;
  OptionalText notes;
  OptionalJson custom_fields;
  // linked_type and linked_id belong together. Generated ids are counted per table, so 7 can exist
  // in both holdings and liability, and the number alone does not say which row is meant. Set or
  // clear both at once.
  OptionalText linked_type;
  OptionalInteger linked_id;
  // New assets start as included, yet the column can be NULL. As with other optional flags, a bare
  // `if` is true for a stored false, which would count an excluded asset.
  OptionalBool include_in_networth = true;
  OptionalJson custom_reminders;
  bool is_active = true;
  Instant created_at{};
  Instant updated_at{};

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
  std::string category = "other";
  std::string kind = "recurring";
  double amount = 0.0;
  OptionalInteger due_day;
  // A full date, whereas due_day is only a number. Both are nullable and neither is computed from
  // the other here, so readers must allow for either being absent.
  OptionalDate next_due;
  OptionalInteger service_rounds;
  OptionalInteger service_interval_days;
  OptionalText notes;
  OptionalText linked_type;
  OptionalInteger linked_id;
  OptionalInteger every_months;
  OptionalBool notify = true;
  OptionalBool record_as_expense = true;
  // Only a new row gets "outflow" from this; a NULL in the table is a separate state. Comparing an
  // empty optional with "outflow" gives false, so code that tests the direction has to decide how
  // to treat NULL.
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

struct FxTransfer {
  static constexpr const char* TABLE = "fx_transfer";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string event_type;
  CivilDate event_date{};
  std::string platform;
  std::string from_currency;
  double from_amount = 0.0;
  std::string to_currency;
  double to_amount = 0.0;
  // Stored, not computed from the two amounts, so it goes stale if one of them is edited alone.
  // The struct does not fix the direction either: 35,000 THB to 1,000 USD could be written as 35
  // or about 0.0286.
  double effective_rate = 0.0;
  OptionalNumber bot_rate;
  // Filled in even when bot_rate is NULL, so a source being present does not show that there is a
  // rate. Test bot_rate itself.
  std::string bot_rate_source = "user_manual";
  // Starts as true whatever event_date holds; it is not worked out from the date. A row for an
  // earlier event keeps true unless the caller sets it.
  bool is_post_2024_income = true;
  double fees_native = 0.0;
  OptionalText fees_currency;
  OptionalText reference_no;
  OptionalText notes;
  // A remaining amount of 0.0 means nothing is left, while NULL means no amount is recorded. Using
  // value_or(0.0) would merge the two cases.
  OptionalNumber remaining_native;
  OptionalNumber cost_thb_basis;
  OptionalNumber realised_gain_thb;
  OptionalJson consumption_detail;
  // Three separate parts that start at 0.0. Nothing in the struct makes them add up to the
  // transferred amount, so the code that writes them has to keep the split consistent.
  double principal_thb = 0.0;
  double capital_gain_thb = 0.0;
  double dividend_thb = 0.0;
  std::string classification_source = "user_input";
  std::string status = "active";
  // Goes with status and voided_reason: a new row is "active" with both of these empty. Changing
  // one of the three alone would leave the row contradicting itself.
  std::optional<Instant> voided_at;
  OptionalText voided_reason;
  Instant created_at{};
  Instant updated_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("id", row.id);
    visit("event_type", row.event_type);
    visit("event_date", row.event_date);
    visit("platform", row.platform);
    visit("from_currency", row.from_currency);
    visit("from_amount", row.from_amount);
    visit("to_currency", row.to_currency);
    visit("to_amount", row.to_amount);
    visit("effective_rate", row.effective_rate);
    visit("bot_rate", row.bot_rate);
    visit("bot_rate_source", row.bot_rate_source);
    visit("is_post_2024_income", row.is_post_2024_income);
    visit("fees_native", row.fees_native);
    visit("fees_currency", row.fees_currency);
    visit("reference_no", row.reference_no);
    visit("notes", row.notes);
    visit("remaining_native", row.remaining_native);
    visit("cost_thb_basis", row.cost_thb_basis);
    visit("realised_gain_thb", row.realised_gain_thb);
    visit("consumption_detail", row.consumption_detail);
    visit("principal_thb", row.principal_thb);
    visit("capital_gain_thb", row.capital_gain_thb);
    visit("dividend_thb", row.dividend_thb);
    visit("classification_source", row.classification_source);
    visit("status", row.status);
    visit("voided_at", row.voided_at);
    visit("voided_reason", row.voided_reason);
    visit("created_at", row.created_at);
    visit("updated_at", row.updated_at);
  }
};

// One mid rate per currency and day. The rate's date is part of the key, while fetched_at is not,
// so a later fetch of the same day concerns the same row.
struct BotFxRateCache {
  static constexpr const char* TABLE = "bot_fx_rate_cache";
  static constexpr const char* KEYS[] = {"rate_date", "currency"};
  static constexpr bool AUTO_ID = false;

  CivilDate rate_date{};
  std::string currency;
  // The 0.0 of a new row is a placeholder, not a rate: dividing a positive amount by it gives
  // infinity instead of an error.
  double mid_rate = 0.0;
  Instant fetched_at{};

  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
    visit("rate_date", row.rate_date);
    visit("currency", row.currency);
    visit("mid_rate", row.mid_rate);
    visit("fetched_at", row.fetched_at);
  }
};

// Convenience look-ups the valuation and ledger services share.
std::optional<Holding> find_holding(Session& session, std::int64_t holding_id);
// The rows are returned by value, so they do not follow later changes in the database, and editing
// one has no effect there until it is written back.
std::vector<Holding> list_holding_rows(Session& session);  // by id
// The order matters to code that builds up a running balance: with a purchase of 10 and then a
// sale of 4, reading them in reverse would pass through -4 before reaching 6.
std::vector<Transaction> holding_transactions(Session& session, std::int64_t holding_id);  // oldest first

}  // namespace nuvra
