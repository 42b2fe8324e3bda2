// The property tables: leases and payments, custom assets, expenses. Column names, SQL
// types and order are part of the file format: older databases and backups must round-trip.
#include "property/rows.h"
#include "store/table_registry.h"

namespace nuvra {
namespace {

// No column has a DEFAULT, so an insert must give a value for every NOT NULL column, ended_early
// and both timestamps included. The nullable columns are the Optional members of LeaseContract.
const char* const LEASE_CONTRACT_SQL =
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

// lease_contract_id is a plain integer without a REFERENCES clause, so the table itself does not
// tie a payment's life to its contract; code that deletes a contract has to see to that.
const char* const LEASE_PAYMENT_SQL =
    "CREATE TABLE lease_payment (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  lease_contract_id INTEGER NOT NULL,\n"
    "  period_start DATE NOT NULL,\n"
    "  due_date DATE NOT NULL,\n"
    "  amount FLOAT NOT NULL,\n"
    "  paid_date DATE NOT NULL,\n"
    "  created_at DATETIME NOT NULL\n"
    ")";

// include_in_networth is the one flag without NOT NULL, since null is a value of its own there.
// The VARCHAR lengths are the limits CustomAssetCreate checks: 32 for ext_id, 120 for name, 20 for
// linked_type.
const char* const CUSTOM_ASSET_SQL =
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

// direction may be null, and expense_figures then reads the row as an outflow. notify and
// record_as_expense are nullable too, unlike is_active, which every row must state.
const char* const EXPENSE_SQL =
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

// Indexed by holding, the way leases are matched to holdings; the id needs no index of its own
// because it is the primary key.
const TableRegistration lease_contract{row_table<LeaseContract>(8, LEASE_CONTRACT_SQL).index_columns({"holding_id"})};
// Read paths: "is this period paid" looks a contract's payments up by period start.
const TableRegistration lease_payment{row_table<LeasePayment>(9, LEASE_PAYMENT_SQL)
                                          .index_columns({"lease_contract_id"})
                                          .index("ix_lease_payment_contract_period", "lease_contract_id, period_start")};
// ext_id is indexed because it is a second way to find an asset, besides the primary key.
const TableRegistration custom_asset{row_table<CustomAsset>(15, CUSTOM_ASSET_SQL).index_columns({"ext_id"})};
// Read paths: the expenses linked to one holding or custom asset.
const TableRegistration expense{
    row_table<Expense>(16, EXPENSE_SQL).index("ix_expense_linked", "linked_type, linked_id")};

}  // namespace
}  // namespace nuvra
