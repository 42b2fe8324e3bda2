// The providers' tables. Column names, SQL types and order are part of the file format:
// older databases and backups must round-trip.
#include "providers/rows.h"
#include "store/table_registry.h"

namespace nuvra {
namespace {

// Only proj_id and last_refreshed_at are required; every other column may be null, so a fund can
// be stored before its details are known.
const char* const FUND_MASTER_SQL =
    "CREATE TABLE fund_master (\n"
    "  proj_id VARCHAR(20) NOT NULL PRIMARY KEY,\n"
    "  proj_abbr_name VARCHAR(80),\n"
    "  proj_name_th TEXT,\n"
    "  proj_name_en TEXT,\n"
    "  fund_class_name VARCHAR(80),\n"
    "  fund_status VARCHAR(20),\n"
    "  comp_name_en TEXT,\n"
    "  comp_name_th TEXT,\n"
    "  policy_desc TEXT,\n"
    "  isin_code VARCHAR(20),\n"
    "  last_refreshed_at DATETIME NOT NULL\n"
    ")";

// The key is symbol plus day and leaves source out, so two sources cannot both keep a price for
// one symbol on one date.
const char* const PRICE_CACHE_SQL =
    "CREATE TABLE price_cache (\n"
    "  symbol VARCHAR(60) NOT NULL,\n"
    "  price_date DATE NOT NULL,\n"
    "  price FLOAT NOT NULL,\n"
    "  currency VARCHAR(4) NOT NULL,\n"
    "  source VARCHAR(20) NOT NULL,\n"
    "  fetched_at DATETIME NOT NULL,\n"
    "  PRIMARY KEY (symbol, price_date)\n"
    ")";

// Both dates may be null, so the row is identified by its own id; the table itself does not stop
// the same dividend from being stored twice.
const char* const DIVIDEND_CACHE_SQL =
    "CREATE TABLE dividend_cache (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  proj_id VARCHAR(20) NOT NULL,\n"
    "  class_abbr_name VARCHAR(80),\n"
    "  book_close_date DATE,\n"
    "  dividend_date DATE,\n"
    "  dividend_value FLOAT NOT NULL,\n"
    "  fetched_at DATETIME NOT NULL\n"
    ")";

// One mid rate per currency and day.
const char* const BOT_FX_RATE_CACHE_SQL =
    "CREATE TABLE bot_fx_rate_cache (\n"
    "  rate_date DATE NOT NULL,\n"
    "  currency VARCHAR(3) NOT NULL,\n"
    "  mid_rate FLOAT NOT NULL,\n"
    "  fetched_at DATETIME NOT NULL,\n"
    "  PRIMARY KEY (rate_date, currency)\n"
    ")";

// These namespace-scope objects are built during static initialization, without a call from here.
// Names given to index_columns must match columns in the SQL above, so rename both together.
const TableRegistration fund_master{
    row_table<FundMaster>(1, FUND_MASTER_SQL).index_columns({"proj_abbr_name", "fund_class_name", "fund_status"})};
const TableRegistration price_cache{row_table<PriceCache>(4, PRICE_CACHE_SQL)};
const TableRegistration dividend_cache{
    row_table<DividendCache>(7, DIVIDEND_CACHE_SQL).index_columns({"proj_id", "dividend_date"})};
const TableRegistration bot_fx_rate_cache{row_table<BotFxRateCache>(18, BOT_FX_RATE_CACHE_SQL)};

}  // namespace
}  // namespace nuvra
