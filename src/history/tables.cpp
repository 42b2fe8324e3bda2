// The snapshot tables. Column names, SQL types and order are part of the file format:
// older databases and backups must round-trip.
#include "history/rows.h"
#include "store/table_registry.h"

namespace nuvra {
namespace {

const char* const HOLDING_SNAPSHOT_SQL =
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

const char* const PORTFOLIO_SNAPSHOT_SQL =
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

// Read paths: one holding's history by date (the primary key leads with the date).
const TableRegistration holding_snapshot{row_table<HoldingSnapshot>(5, HOLDING_SNAPSHOT_SQL)
                                             .index_columns({"snapshot_date", "asset_type"})
                                             .index("ix_holding_snapshot_holding_date", "holding_id, snapshot_date")};
const TableRegistration portfolio_snapshot{row_table<PortfolioSnapshot>(6, PORTFOLIO_SNAPSHOT_SQL)};

}  // namespace
}  // namespace nuvra
