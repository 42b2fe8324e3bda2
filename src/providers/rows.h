// The market-data caches and the fund register: the rows the providers keep in the
// portfolio database (registered in providers/tables.cpp). Plain structs read and written
// through store/row_mapping.h; member initialisers are the defaults of a new row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/row_mapping.h"

namespace nuvra {

// One row per fund, keyed by proj_id. Only the key and the refresh time are plain values; the
// descriptive columns are optional, so a partly described fund can still be stored.
struct FundMaster {
  static constexpr const char* TABLE = "fund_master";
  static constexpr const char* KEYS[] = {"proj_id"};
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

  // Self is a template parameter so that one list serves both const and mutable rows. Column names
  // are spelled out here separately from the members, so a new member also needs a visit line, or
  // code that goes through fields() won't see it.
  template <class Self, class Visit>
  static void fields(Self& row, Visit&& visit) {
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

// The key pairs symbol with date, so a symbol can have one row for each day, and a second source
// for the same day has no row of its own.
struct PriceCache {
  static constexpr const char* TABLE = "price_cache";
  static constexpr const char* KEYS[] = {"symbol", "price_date"};
  static constexpr bool AUTO_ID = false;

  std::string symbol;
  CivilDate price_date{};
  // The default of 0.0 is a placeholder, not a price; fill it in before the row is stored.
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

// Keyed by a number instead of by fund and date, so the key alone doesn't stop the same dividend
// from being stored twice.
struct DividendCache {
  static constexpr const char* TABLE = "dividend_cache";
  static constexpr const char* KEYS[] = {"id"};
  static constexpr bool AUTO_ID = true;

  std::int64_t id = 0;
  std::string proj_id;
  OptionalText class_abbr_name;
  // Both dates are optional, so code that sorts or filters by them must handle rows without one.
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

// One middle rate per currency and day. The date comes first in the key, unlike in the price
// cache, where the symbol leads.
struct BotFxRateCache {
  static constexpr const char* TABLE = "bot_fx_rate_cache";
  static constexpr const char* KEYS[] = {"rate_date", "currency"};
  static constexpr bool AUTO_ID = false;

  CivilDate rate_date{};
  std::string currency;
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

}  // namespace nuvra
