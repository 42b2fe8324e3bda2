// The foreign transfer ledger: one row per remittance out, currency swap or return of
// money (registered in foreign/tables.cpp), and the vocabularies of its classifying
// columns. The database does not check the vocabularies; the request schemas do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/row_mapping.h"

namespace nuvra {

// The choice fields for either side of a transfer and for its fees draw on this list, so a code
// added here is accepted by all of them at once.
inline const std::vector<std::string> FX_CURRENCIES = {"USD", "SGD", "HKD", "JPY", "EUR", "GBP",
                                                       "AUD", "CHF", "CNY", "KRW", "NZD", "CAD"};
inline const std::vector<std::string> FX_PLATFORMS = {"InnovestX", "Liberator", "WeBull", "IBKR", "Other"};
// The pools read outbound and inbound rows only; an fx_swap row never enters their totals.
inline const std::vector<std::string> FX_EVENT_TYPES = {"outbound", "fx_swap", "inbound"};
inline const std::vector<std::string> FX_BOT_RATE_SOURCES = {"bot_api", "user_manual", "fallback_implied"};
// The SQL in pools.cpp spells out 'active' itself, so renaming that value here alone would empty
// the pools.
inline const std::vector<std::string> FX_TRANSFER_STATUS = {"active", "voided"};

// One stored row. Optional members stand for the columns that allow NULL in foreign/tables.cpp,
// and plain members for the NOT NULL ones; a change on one side needs the same change on the
// other.
struct FxTransfer {
  static constexpr const char* TABLE = "fx_transfer";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string event_type;
  CivilDate event_date{};
  std::string platform;
  std::string from_currency;
  // The unit depends on the direction: baht on an outbound row, foreign currency on an inbound
  // one. to_amount is the reverse, which is why the pools sum from_amount for money out and
  // to_amount for money in.
  double from_amount = 0.0;
  std::string to_currency;
  double to_amount = 0.0;
  double effective_rate = 0.0;
  OptionalNumber bot_rate;
  std::string bot_rate_source = "user_manual";
  bool is_post_2024_income = true;
  double fees_native = 0.0;
  OptionalText fees_currency;
  OptionalText reference_no;
  OptionalText notes;
  OptionalNumber remaining_native;
  OptionalNumber cost_thb_basis;
  OptionalNumber realised_gain_thb;
  OptionalJson consumption_detail;
  // The three parts classify the baht of an inbound row; the pools read them as 0 on an outbound
  // row, whatever is stored.
  double principal_thb = 0.0;
  double capital_gain_thb = 0.0;
  double dividend_thb = 0.0;
  std::string classification_source = "user_input";
  std::string status = "active";
  std::optional<Instant> voided_at;
  OptionalText voided_reason;
  Instant created_at{};
  Instant updated_at{};

  // Pairs each column name with its member, in the order of the CREATE TABLE text. The names are
  // plain strings, so the compiler will not notice a misspelt one. Self is a template parameter so
  // that the same list serves const and mutable rows.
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

}  // namespace nuvra
