// The side-ledger tables. Column names, SQL types and order are part of the file format:
// older databases and backups must round-trip.
#include "ledgers/rows.h"
#include "store/table_registry.h"

namespace nuvra {
namespace {

// No table here gives a column a DEFAULT, so an insert has to supply every NOT NULL value itself,
// is_active and both timestamps included. A receivable may leave amount and last_paid_period_start
// NULL, but not anchor_day or grace_days.
const char* const RECEIVABLE_SQL =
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

// A NULL repeat_interval_days or last_done_date is allowed, but next_reminder_date is required, so
// a reminder cannot be stored without a date.
const char* const REMINDER_SQL =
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

const char* const BUSINESS_INCOME_SQL =
    "CREATE TABLE business_income (\n"
    "  id INTEGER NOT NULL PRIMARY KEY,\n"
    "  name VARCHAR(120) NOT NULL,\n"
    "  category VARCHAR(60),\n"
    "  notes TEXT,\n"
    "  is_active BOOLEAN NOT NULL,\n"
    "  created_at DATETIME NOT NULL,\n"
    "  updated_at DATETIME NOT NULL\n"
    ")";

// The unique pair allows one entry per business and period: a second row for business 3 in the
// same period is rejected, while business 4 may still use that period. The cascade removes a
// business's entries along with it wherever foreign keys are enforced.
const char* const BUSINESS_INCOME_ENTRY_SQL =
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

// Rate, payment, due day and payoff date may be NULL, so readers must handle their absence. The
// database does not check kind against a list of values.
const char* const LIABILITY_SQL =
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

// These constants are built during static initialization, so no function has to be called to
// register the tables.
const TableRegistration receivable{row_table<Receivable>(10, RECEIVABLE_SQL)};
const TableRegistration reminder{row_table<Reminder>(11, REMINDER_SQL).index_columns({"next_reminder_date"})};
const TableRegistration business_income{row_table<BusinessIncome>(12, BUSINESS_INCOME_SQL)};
// Index columns are given as plain strings, so renaming one in the SQL means renaming it here too.
const TableRegistration business_income_entry{
    row_table<BusinessIncomeEntry>(13, BUSINESS_INCOME_ENTRY_SQL).index_columns({"business_id", "period"})};
// The asset link a migration added to every file; nothing reads or writes it yet.
const TableRegistration liability{
    row_table<Liability>(14, LIABILITY_SQL).unmapped({"linked_asset_type", "linked_asset_id"})};

}  // namespace
}  // namespace nuvra
