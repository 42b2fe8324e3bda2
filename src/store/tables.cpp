// The portfolio tables. Column names, SQL types and order are part of the file format:
// older databases and backups must round-trip. Created tables carry no SQL defaults; the
// program supplies every default when it inserts (store/rows.h).
#include "store/tables.h"

#include "store/schema.h"

namespace nuvra {

namespace table_sql {

// These texts run only where the table is missing, so a column added here does not reach a file
// that already has the table; that takes a column addition or a migration as well. NOT NULL is
// spelled out on the text key because SQLite otherwise admits nulls in a primary key that is not
// INTEGER. Besides the key only last_refreshed_at is required, so a fund can be stored before its
// names are known.
const char* const FUND_MASTER =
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

// One wide table holds rows of differing asset types, so columns that suit only some of them, such
// as coupon_rate or rent_monthly_gross, are nullable. accrued_interest is not: an insert must give
// it a number even for cash. proj_id may be null; when it is set, SQLite checks it against
// fund_master only on connections with foreign keys switched on. symbol is not unique, so rows are
// told apart by id.
const char* const HOLDINGS =
    "CREATE TABLE holdings (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  asset_type VARCHAR(20) NOT NULL,\n"
    "  symbol VARCHAR(60) NOT NULL,\n"
    "  display_name VARCHAR(120) NOT NULL,\n"
    "  quantity FLOAT NOT NULL,\n"
    "  avg_cost_native FLOAT NOT NULL,\n"
    "  native_ccy VARCHAR(4) NOT NULL,\n"
    "  proj_id VARCHAR(20) REFERENCES fund_master (proj_id),\n"
    "  fund_class_name VARCHAR(80),\n"
    "  maturity_date DATE,\n"
    "  coupon_rate FLOAT,\n"
    "  face_value FLOAT,\n"
    "  accrued_interest FLOAT NOT NULL,\n"
    "  coupon_frequency INTEGER,\n"
    "  first_coupon_date DATE,\n"
    "  bond_type VARCHAR(20),\n"
    "  withholding_tax_pct FLOAT,\n"
    "  issue_date DATE,\n"
    "  issuer VARCHAR(120),\n"
    "  credit_rating VARCHAR(10),\n"
    "  gold_kind VARCHAR(12),\n"
    "  interest_rate_pct FLOAT,\n"
    "  rent_monthly_gross FLOAT,\n"
    "  rent_monthly_net FLOAT,\n"
    "  is_occupied BOOLEAN,\n"
    "  current_price_native_override FLOAT,\n"
    "  occupancy_status VARCHAR(20),\n"
    "  lease_start_date DATE,\n"
    "  lease_end_date DATE,\n"
    "  custom_fields JSON,\n"
    "  custom_reminders JSON,\n"
    "  notes TEXT,\n"
    "  is_shared BOOLEAN,\n"
    "  share_fields VARCHAR,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// units, amount_native and nav_used are all nullable, so code that adds them up must expect nulls.
// effective_date may be missing but order_date may not, which makes order_date the dependable one
// to sort by. holding_id has no cascade: with foreign keys enforced, SQLite refuses to delete a
// holding that still has trades, so the trades must go first.
const char* const TRANSACTIONS =
    "CREATE TABLE transactions (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  holding_id INTEGER NOT NULL REFERENCES holdings (id),\n"
    "  type VARCHAR(20) NOT NULL,\n"
    "  state VARCHAR(15) NOT NULL,\n"
    "  order_date DATE NOT NULL,\n"
    "  effective_date DATE,\n"
    "  units FLOAT,\n"
    "  amount_native FLOAT,\n"
    "  nav_used FLOAT,\n"
    "  fees_native FLOAT,\n"
    "  swap_pair_id VARCHAR(36),\n"
    "  confirmation_no VARCHAR(60),\n"
    "  notes TEXT,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// The key allows one price per symbol and day. source and currency stay outside it, so a second
// source's price for the same day collides with the first instead of standing beside it. With
// symbol leading, the key also serves a date range of one symbol.
const char* const PRICE_CACHE =
    "CREATE TABLE price_cache (\n"
    "  symbol VARCHAR(60) NOT NULL,\n"
    "  price_date DATE NOT NULL,\n"
    "  price FLOAT NOT NULL,\n"
    "  currency VARCHAR(4) NOT NULL,\n"
    "  source VARCHAR(20) NOT NULL,\n"
    "  fetched_at DATETIME NOT NULL,\n"
    "  PRIMARY KEY (symbol, price_date)\n"
    ")";

// One row per holding and day, so a second snapshot on the same day has to replace or update the
// first. The price and market values may be null while the costs and fx_to_thb may not: a holding
// without a price still leaves a row with its cost. asset_type, symbol and native_ccy are stored
// again here, so past rows keep their values when the holding is edited.
const char* const HOLDING_SNAPSHOT =
    "CREATE TABLE holding_snapshot (\n"
    "  snapshot_date DATE NOT NULL,\n"
    "  holding_id INTEGER NOT NULL REFERENCES holdings (id),\n"
    "  asset_type VARCHAR(20) NOT NULL,\n"
    "  symbol VARCHAR(60) NOT NULL,\n"
    "  quantity FLOAT NOT NULL,\n"
    "  price_native FLOAT,\n"
    "  native_ccy VARCHAR(4) NOT NULL,\n"
    "  fx_to_thb FLOAT NOT NULL,\n"
    "  mv_native FLOAT,\n"
    "  mv_thb FLOAT,\n"
    "  cost_total_native FLOAT NOT NULL,\n"
    "  cost_total_thb FLOAT NOT NULL,\n"
    "  avg_cost_native FLOAT NOT NULL,\n"
    "  price_source VARCHAR(20) NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  PRIMARY KEY (snapshot_date, holding_id)\n"
    ")";

// The date alone is the key, so a day has one row. Every amount is NOT NULL: an asset class with
// nothing in it needs a number such as 0.
const char* const PORTFOLIO_SNAPSHOT =
    "CREATE TABLE portfolio_snapshot (\n"
    "  snapshot_date DATE NOT NULL PRIMARY KEY,\n"
    "  total_mv_thb FLOAT NOT NULL,\n"
    "  total_cost_thb FLOAT NOT NULL,\n"
    "  cash_thb FLOAT NOT NULL,\n"
    "  bond_thb FLOAT NOT NULL,\n"
    "  equity_thb FLOAT NOT NULL,\n"
    "  gold_thb FLOAT NOT NULL,\n"
    "  mf_thb FLOAT NOT NULL,\n"
    "  real_estate_thb FLOAT NOT NULL,\n"
    "  holdings_count INTEGER NOT NULL,\n"
    "  net_external_flow_thb FLOAT NOT NULL,\n"
    "  created_at DATETIME NOT NULL\n"
    ")";

// id is the only key, so the table accepts the same dividend twice and its writer has to match or
// clear old rows. Rows with a null dividend_date drop out of any date range filter.
const char* const DIVIDEND_CACHE =
    "CREATE TABLE dividend_cache (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  proj_id VARCHAR(20) NOT NULL,\n"
    "  class_abbr_name VARCHAR(80),\n"
    "  book_close_date DATE,\n"
    "  dividend_date DATE,\n"
    "  dividend_value FLOAT NOT NULL,\n"
    "  fetched_at DATETIME NOT NULL\n"
    ")";

// holding_id carries no REFERENCES, so SQLite neither checks it nor refuses to delete a holding
// that still has contracts; whoever deletes the holding must deal with these rows.
const char* const LEASE_CONTRACT =
    "CREATE TABLE lease_contract (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  holding_id INTEGER NOT NULL,\n"
    "  start_date DATE NOT NULL,\n"
    "  end_date DATE,\n"
    "  rent_monthly FLOAT NOT NULL,\n"
    "  broker_fee FLOAT,\n"
    "  tenant_note TEXT,\n"
    "  agent_note TEXT,\n"
    "  ended_early BOOLEAN NOT NULL,\n"
    "  ended_date DATE,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// paid_date is NOT NULL, so a row stands for a payment made and an unpaid period has no row.
// Undoing a payment therefore means deleting its row, not clearing the date.
const char* const LEASE_PAYMENT =
    "CREATE TABLE lease_payment (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  lease_contract_id INTEGER NOT NULL,\n"
    "  period_start DATE NOT NULL,\n"
    "  due_date DATE NOT NULL,\n"
    "  amount FLOAT NOT NULL,\n"
    "  paid_date DATE NOT NULL,\n"
    "  created_at DATETIME NOT NULL\n"
    ")";

// SUM skips a null amount: 100, null and 50 add up to 150. last_paid_period_start holds a single
// period, so the row keeps no payment history.
const char* const RECEIVABLE =
    "CREATE TABLE receivable (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  name VARCHAR(120) NOT NULL,\n"
    "  source VARCHAR(120),\n"
    "  amount FLOAT,\n"
    "  anchor_day INTEGER NOT NULL,\n"
    "  grace_days INTEGER NOT NULL,\n"
    "  last_paid_period_start DATE,\n"
    "  notes TEXT,\n"
    "  is_active BOOLEAN NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// next_reminder_date is required even on a reminder that is switched off, so is_active has to be
// tested along with the date.
const char* const REMINDER =
    "CREATE TABLE reminder (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  title VARCHAR(160) NOT NULL,\n"
    "  note TEXT,\n"
    "  next_reminder_date DATE NOT NULL,\n"
    "  repeat_interval_days INTEGER,\n"
    "  last_done_date DATE,\n"
    "  is_active BOOLEAN NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

const char* const BUSINESS_INCOME =
    "CREATE TABLE business_income (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  name VARCHAR(120) NOT NULL,\n"
    "  category VARCHAR(60),\n"
    "  notes TEXT,\n"
    "  is_active BOOLEAN NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// One entry per business and period. The constraint compares whole dates, so 2024-05-01 and
// 2024-05-15 count as two periods, and a writer must pick the same day for the same month. Entries
// vanish with their business only on a connection that enforces foreign keys; otherwise they stay
// behind.
const char* const BUSINESS_INCOME_ENTRY =
    "CREATE TABLE business_income_entry (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  business_id INTEGER NOT NULL REFERENCES business_income (id) ON DELETE CASCADE,\n"
    "  period DATE NOT NULL,\n"
    "  amount FLOAT NOT NULL,\n"
    "  notes TEXT,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL,\n"
    "  CONSTRAINT uq_biz_period UNIQUE (business_id, period)\n"
    ")";

const char* const LIABILITY =
    "CREATE TABLE liability (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  name VARCHAR(120) NOT NULL,\n"
    "  kind VARCHAR(20) NOT NULL,\n"
    "  outstanding_thb FLOAT NOT NULL,\n"
    "  interest_rate_pct FLOAT,\n"
    "  monthly_payment FLOAT,\n"
    "  due_day INTEGER,\n"
    "  payoff_date DATE,\n"
    "  notes TEXT,\n"
    "  is_active BOOLEAN NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// SQLite gives a column declared JSON numeric affinity: a bare number stored as the text 12 comes
// back as an integer, while objects and arrays stay text. ext_id gets a plain index below, not a
// unique one, so the table does not refuse duplicates.
const char* const CUSTOM_ASSET =
    "CREATE TABLE custom_asset (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  ext_id VARCHAR(32) NOT NULL,\n"
    "  name VARCHAR(120) NOT NULL,\n"
    "  value_thb FLOAT NOT NULL,\n"
    "  income_monthly FLOAT,\n"
    "  notes TEXT,\n"
    "  custom_fields JSON,\n"
    "  linked_type VARCHAR(20),\n"
    "  linked_id INTEGER,\n"
    "  include_in_networth BOOLEAN,\n"
    "  custom_reminders JSON,\n"
    "  is_active BOOLEAN NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// linked_id means nothing without linked_type: holding 7 and custom asset 7 are different targets.
// Since the target table varies, no REFERENCES can guard the pair, and both columns must be set or
// cleared together.
const char* const EXPENSE =
    "CREATE TABLE expense (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  name VARCHAR(120) NOT NULL,\n"
    "  category VARCHAR(40) NOT NULL,\n"
    "  kind VARCHAR(20) NOT NULL,\n"
    "  amount FLOAT NOT NULL,\n"
    "  due_day INTEGER,\n"
    "  next_due DATE,\n"
    "  service_rounds INTEGER,\n"
    "  service_interval_days INTEGER,\n"
    "  notes TEXT,\n"
    "  linked_type VARCHAR(20),\n"
    "  linked_id INTEGER,\n"
    "  every_months INTEGER,\n"
    "  notify BOOLEAN,\n"
    "  record_as_expense BOOLEAN,\n"
    "  direction VARCHAR(10),\n"
    "  is_active BOOLEAN NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// A voided transfer stays in the table with its status changed, so totals must filter on status.
// principal_thb, capital_gain_thb and dividend_thb are required, with 0 for a part that does not
// apply, whereas remaining_native, cost_thb_basis and realised_gain_thb may be null, which keeps a
// value not recorded apart from 0.
const char* const FX_TRANSFER =
    "CREATE TABLE fx_transfer (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  event_type VARCHAR(16) NOT NULL,\n"
    "  event_date DATE NOT NULL,\n"
    "  platform VARCHAR(60) NOT NULL,\n"
    "  from_currency VARCHAR(3) NOT NULL,\n"
    "  from_amount FLOAT NOT NULL,\n"
    "  to_currency VARCHAR(3) NOT NULL,\n"
    "  to_amount FLOAT NOT NULL,\n"
    "  effective_rate FLOAT NOT NULL,\n"
    "  bot_rate FLOAT,\n"
    "  bot_rate_source VARCHAR(20) NOT NULL,\n"
    "  is_post_2024_income BOOLEAN NOT NULL,\n"
    "  fees_native FLOAT NOT NULL,\n"
    "  fees_currency VARCHAR(3),\n"
    "  reference_no VARCHAR(120),\n"
    "  notes TEXT,\n"
    "  remaining_native FLOAT,\n"
    "  cost_thb_basis FLOAT,\n"
    "  realised_gain_thb FLOAT,\n"
    "  consumption_detail JSON,\n"
    "  principal_thb FLOAT NOT NULL,\n"
    "  capital_gain_thb FLOAT NOT NULL,\n"
    "  dividend_thb FLOAT NOT NULL,\n"
    "  classification_source VARCHAR(24) NOT NULL,\n"
    "  status VARCHAR(10) NOT NULL,\n"
    "  voided_at DATETIME,\n"
    "  voided_reason TEXT,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// One rate per currency and day. The date leads the key, so a search by currency alone cannot seek
// straight to its rows.
const char* const BOT_FX_RATE_CACHE =
    "CREATE TABLE bot_fx_rate_cache (\n"
    "  rate_date DATE NOT NULL,\n"
    "  currency VARCHAR(3) NOT NULL,\n"
    "  mid_rate FLOAT NOT NULL,\n"
    "  fetched_at DATETIME NOT NULL,\n"
    "  PRIMARY KEY (rate_date, currency)\n"
    ")";

// Created only by its migration, with exactly this text.
const char* const HOLDING_PHOTO =
    "CREATE TABLE holding_photo (id INTEGER PRIMARY KEY AUTOINCREMENT, holding_id INTEGER NOT NULL, "
    "filename TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

}  // namespace table_sql

namespace {

// The names go into the SQL unquoted, so they must be plain identifiers. IF NOT EXISTS looks at
// the index name only: changing the columns under a name already in a file leaves the old index
// there, so a changed index needs a new name or a migration that drops the old one.
std::string index_sql(const std::string& table, const std::string& name, const std::string& columns) {
  return "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + columns + ")";
}

// One index per column the tables mark as indexed, named ix_{table}_{column}.
TableDefinition table(const std::string& name, const char* create_sql, const std::vector<std::string>& indexed) {
  TableDefinition definition{name, create_sql, {}};
  // The list order becomes the creation order. An empty list leaves just the index SQLite makes
  // for the key, where the key needs one.
  for (const auto& column : indexed) {
    definition.index_sqls.push_back(index_sql(name, "ix_" + name + "_" + column, column));
  }
  return definition;
}

// Takes and returns the definition by value, so it can wrap a table(...) call inside the list
// below. The new index lands after the single-column ones, and its name is used as given, without
// the ix_ prefix being added.
TableDefinition with_index(TableDefinition definition, const std::string& name, const std::string& columns) {
  definition.index_sqls.push_back(index_sql(definition.name, name, columns));
  return definition;
}

}  // namespace

// The list is built on the first call, and later calls return the same vector, so references into
// it stay valid until the program exits. Referenced tables stand before those that point to them:
// fund_master, then holdings, then transactions.
const std::vector<TableDefinition>& portfolio_tables() {
  using namespace table_sql;
  static const std::vector<TableDefinition> tables = {
      table("fund_master", FUND_MASTER, {"proj_abbr_name", "fund_class_name", "fund_status"}),
      table("holdings", HOLDINGS, {"asset_type", "symbol"}),
      // Read paths: a holding's trades in date order.
      with_index(table("transactions", TRANSACTIONS, {"holding_id", "type", "state", "order_date", "swap_pair_id"}),
                 "ix_transactions_holding_order", "holding_id, order_date"),
      table("price_cache", PRICE_CACHE, {}),
      // Read paths: one holding's history by date (the primary key leads with the date).
      with_index(table("holding_snapshot", HOLDING_SNAPSHOT, {"snapshot_date", "asset_type"}),
                 "ix_holding_snapshot_holding_date", "holding_id, snapshot_date"),
      table("portfolio_snapshot", PORTFOLIO_SNAPSHOT, {}),
      table("dividend_cache", DIVIDEND_CACHE, {"proj_id", "dividend_date"}),
      table("lease_contract", LEASE_CONTRACT, {"holding_id"}),
      // Read paths: "is this period paid" looks a contract's payments up by period start.
      with_index(table("lease_payment", LEASE_PAYMENT, {"lease_contract_id"}), "ix_lease_payment_contract_period",
                 "lease_contract_id, period_start"),
      table("receivable", RECEIVABLE, {}),
      table("reminder", REMINDER, {"next_reminder_date"}),
      table("business_income", BUSINESS_INCOME, {}),
      table("business_income_entry", BUSINESS_INCOME_ENTRY, {"business_id", "period"}),
      table("liability", LIABILITY, {}),
      table("custom_asset", CUSTOM_ASSET, {"ext_id"}),
      // Read paths: the expenses linked to one holding or custom asset.
      with_index(table("expense", EXPENSE, {}), "ix_expense_linked", "linked_type, linked_id"),
      table("fx_transfer", FX_TRANSFER, {"event_type", "event_date", "status"}),
      table("bot_fx_rate_cache", BOT_FX_RATE_CACHE, {}),
  };
  return tables;
}

// A linear scan is enough for a list this short.
const TableDefinition& portfolio_table(const std::string& name) {
  for (const auto& definition : portfolio_tables()) {
    // The match is case-sensitive, unlike SQLite's own table names: "Holdings" is not found.
    if (definition.name == name) return definition;
  }
  // holding_photo ends here too, as it is not in the list; its text is reached through the
  // HOLDING_PHOTO constant.
  throw std::out_of_range("no portfolio table " + name);
}

}  // namespace nuvra
