// The holdings and trades tables. Column names, SQL types and order are part of the file
// format: older databases and backups must round-trip.
#include "store/table_registry.h"
#include "valuation/holding_lifecycle.h"
#include "valuation/rows.h"

namespace nuvra {
namespace {

const char* const HOLDINGS_SQL =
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

const char* const TRANSACTIONS_SQL =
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

const TableRegistration holdings{row_table<Holding>(2, HOLDINGS_SQL).index_columns({"asset_type", "symbol"})};
// Read paths: a holding's trades in date order; a holding's rows of one type (its
// dividends, read again after every write to it, without walking all its trades).
const TableRegistration transactions{
    row_table<Transaction>(3, TRANSACTIONS_SQL)
        .index_columns({"holding_id", "type", "state", "order_date", "swap_pair_id"})
        .index("ix_transactions_holding_order", "holding_id, order_date")
        .index("ix_transactions_holding_type", "holding_id, type")};

// A holding's trades go with it.
const HoldingDeletedRegistration trades_of_deleted_holding{
    {30, "trades", [](App&, Session& session, std::int64_t holding_id) {
       session.prepare("DELETE FROM transactions WHERE holding_id = ?").bind(1, holding_id).run();
     }}};

}  // namespace
}  // namespace nuvra
