// The transfer ledger's table. Column names, SQL types and order are part of the file
// format: older databases and backups must round-trip.
#include "foreign/rows.h"
#include "store/table_registry.h"

namespace nuvra {
namespace {

// No column has a DEFAULT, so an insert must supply each NOT NULL value; the starting values live
// in FxTransfer. DATE gives the column numeric affinity in SQLite, yet text such as "2024-05-01"
// is not a number and stays text, the form read_active_row looks for.
const char* const FX_TRANSFER_SQL =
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

// The ledger's full pass avoids the event_type and status indexes on purpose, through the "+" in
// the SQL of pools.cpp.
const TableRegistration fx_transfer{
    row_table<FxTransfer>(17, FX_TRANSFER_SQL).index_columns({"event_type", "event_date", "status"})};

}  // namespace
}  // namespace nuvra
