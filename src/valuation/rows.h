// Holdings and their trades: the rows of `holdings` and `transactions` (registered in
// valuation/tables.cpp) and the vocabularies of their classifying columns. The database
// does not check the vocabularies; the request schemas do.
//
// A holding's trades are deleted with it, and so are the rows other subsystems hang on it
// (valuation/holding_lifecycle.h); its snapshots stay as history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/row_mapping.h"

namespace nuvra {

// In the order a refused request names them.
inline const std::vector<std::string> ASSET_TYPES = {"mutual_fund", "thai_equity", "us_equity",
                                                     "sg_equity",   "thai_bond",   "cash",
                                                     "gold_physical", "real_estate", "crypto"};
// The buy, sell and swap request schemas carry no type field, so a caller of those requests cannot
// choose one of these directly.
inline const std::vector<std::string> TXN_TYPES = {"buy",     "sell",   "dividend", "swap_out",
                                                   "swap_in", "adjust", "deposit",  "withdraw"};
// Buy and sell requests accept one of these and fall back to "executed" when none is given.
inline const std::vector<std::string> TXN_STATES = {"ordered", "executed", "settled"};

// One flat row serves all asset types: the columns for funds, bonds, cash, gold and property sit
// side by side, and those that do not apply to a holding can stay null. The initialisers below are
// what a new object carries until a caller or the row mapper assigns the member.
struct Holding {
  static constexpr const char* TABLE = "holdings";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  // Plain text, not an enum. The summary groups by this exact string, so a value outside
  // ASSET_TYPES would form a group of its own.
  std::string asset_type;
  // The create request does not require a symbol; `id` is the key.
  std::string symbol;
  std::string display_name;
  double quantity = 0.0;
  double avg_cost_native = 0.0;
  std::string native_ccy = "THB";
  OptionalText proj_id;
  OptionalText fund_class_name;
  OptionalDate maturity_date;
  OptionalNumber coupon_rate;
  OptionalNumber face_value;
  // Not nullable, unlike the bond columns around it: no accrued interest is 0, not null.
  double accrued_interest = 0.0;
  OptionalInteger coupon_frequency;
  OptionalDate first_coupon_date;
  OptionalText bond_type;
  OptionalNumber withholding_tax_pct;
  OptionalDate issue_date;
  OptionalText issuer;
  OptionalText credit_rating;
  OptionalText gold_kind;
  // In percent, not as a fraction: 1.5 means 1.5% a year. Null differs from 0, as the summary lets
  // each of its calculations choose a rate for unset ones.
  OptionalNumber interest_rate_pct;
  OptionalNumber rent_monthly_gross;
  // The summary multiplies this by 12 and treats null, 0 or less as a property that is not rented.
  OptionalNumber rent_monthly_net;
  // Nullable, yet true on a new object, so code that wants "unknown" must reset it.
  OptionalBool is_occupied = true;
  OptionalNumber current_price_native_override;
  OptionalText occupancy_status;
  OptionalDate lease_start_date;
  OptionalDate lease_end_date;
  OptionalJson custom_fields;
  OptionalJson custom_reminders;
  OptionalText notes;
  OptionalBool is_shared = false;
  OptionalText share_fields;  // JSON text of a list of field names
  // Value-initialised, not set to the current time.
  Instant created_at{};
  Instant updated_at{};

  // The single list that ties column names to members. `Self` is deduced, so the same list works
  // on a const row for reading and on a mutable one for filling. Nothing checks a name against its
  // member: a new column needs its own line here, and a swapped pair of the same type would still
  // compile.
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
};

// One trade of a holding, tied to it by `holding_id`. As with Holding, `fields` must name every
// stored column.
struct Transaction {
  static constexpr const char* TABLE = "transactions";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::int64_t holding_id = 0;
  std::string type;
  // The same default as the buy and sell requests, so rows built in code and rows built from a
  // request agree.
  std::string state = "executed";
  // The main sort key of holding_transactions, which is why it is not nullable.
  CivilDate order_date{};
  OptionalDate effective_date;
  // Units and amount are both nullable, because a buy or sell request may leave out either one.
  OptionalNumber units;
  OptionalNumber amount_native;
  OptionalNumber nav_used;
  // Nullable with a default of 0, so a reader must cope with null as well as 0.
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

// Look-ups the valuation services share.
std::optional<Holding> find_holding(Session& session, std::int64_t holding_id);
std::vector<Holding> list_holding_rows(Session& session);  // by id
std::vector<Transaction> holding_transactions(Session& session, std::int64_t holding_id);  // oldest first

}  // namespace nuvra
