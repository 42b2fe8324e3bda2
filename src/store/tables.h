// The portfolio tables' definitions and vocabularies.
//
// The CREATE TABLE texts are shared by the create step of init_db and by the migrations
// that (re)create a table, so both always produce the same columns. The vocabularies list
// the values stored in the classifying columns; the database does not check them, the
// request schemas do.
#pragma once

#include <string>
#include <vector>

#include "store/schema.h"

namespace nuvra {

namespace table_sql {
extern const char* const FUND_MASTER;
extern const char* const HOLDINGS;
extern const char* const TRANSACTIONS;
extern const char* const PRICE_CACHE;
extern const char* const HOLDING_SNAPSHOT;
extern const char* const PORTFOLIO_SNAPSHOT;
extern const char* const DIVIDEND_CACHE;
extern const char* const LEASE_CONTRACT;
extern const char* const LEASE_PAYMENT;
extern const char* const RECEIVABLE;
extern const char* const REMINDER;
extern const char* const BUSINESS_INCOME;
extern const char* const BUSINESS_INCOME_ENTRY;
extern const char* const LIABILITY;
extern const char* const CUSTOM_ASSET;
extern const char* const EXPENSE;
extern const char* const FX_TRANSFER;
extern const char* const BOT_FX_RATE_CACHE;
extern const char* const HOLDING_PHOTO;  // created by migration 14 only
}  // namespace table_sql

// The definition of one table of portfolio_tables(); throws std::out_of_range for others.
const TableDefinition& portfolio_table(const std::string& name);

inline const std::vector<std::string> ASSET_TYPES = {"mutual_fund", "thai_equity", "crypto",
                                                     "us_equity",   "sg_equity",   "thai_bond",
                                                     "cash",        "gold_physical", "real_estate"};
inline const std::vector<std::string> TXN_TYPES = {"buy",     "sell",   "dividend", "swap_out",
                                                   "swap_in", "adjust", "deposit",  "withdraw"};
inline const std::vector<std::string> TXN_STATES = {"ordered", "executed", "settled"};

inline const std::vector<std::string> FX_CURRENCIES = {"USD", "SGD", "HKD", "JPY", "EUR", "GBP",
                                                       "AUD", "CHF", "CNY", "KRW", "NZD", "CAD"};
inline const std::vector<std::string> FX_PLATFORMS = {"InnovestX", "Liberator", "WeBull", "IBKR", "Other"};
inline const std::vector<std::string> FX_EVENT_TYPES = {"outbound", "fx_swap", "inbound"};
inline const std::vector<std::string> FX_BOT_RATE_SOURCES = {"bot_api", "user_manual", "fallback_implied"};
inline const std::vector<std::string> FX_TRANSFER_STATUS = {"active", "voided"};

}  // namespace nuvra
