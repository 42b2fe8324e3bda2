// Bringing older files to the current schema: a version-0 file in the shape of an older
// build, a version-5 file, the transfer-ledger migrations, the copy rules of the runner and
// a migration that fails halfway.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/files.h"
#include "core/text.h"
#include "foreign/rows.h"
#include "property/rows.h"
#include "providers/rows.h"
#include "valuation/rows.h"
#include "store/store_fixture.h"

namespace nuvra::testing {
namespace {

// Tables as an older build made them: legacy columns present, later additions missing.
const char* const LEGACY_TABLES = R"SQL(
CREATE TABLE holdings (
  id INTEGER NOT NULL PRIMARY KEY, asset_type VARCHAR(20) NOT NULL, symbol VARCHAR(60) NOT NULL,
  display_name VARCHAR(120) NOT NULL, quantity FLOAT NOT NULL, avg_cost_native FLOAT NOT NULL,
  native_ccy VARCHAR(4) NOT NULL, proj_id VARCHAR(20), fund_class_name VARCHAR(80), maturity_date DATE,
  coupon_rate FLOAT, face_value FLOAT, accrued_interest FLOAT NOT NULL, notes TEXT,
  rent_monthly_gross FLOAT, is_occupied BOOLEAN, occupancy_status VARCHAR(20),
  lease_start_date DATE, lease_end_date DATE,
  expense_common_yearly FLOAT, expense_maintenance_yearly FLOAT, expense_broker_yearly FLOAT,
  rent_paid_through_date DATE,
  created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE TABLE expense (
  id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(120) NOT NULL, category VARCHAR(40) NOT NULL,
  kind VARCHAR(20) NOT NULL, amount FLOAT NOT NULL, due_day INTEGER, next_due DATE, service_rounds INTEGER,
  service_interval_days INTEGER, notes TEXT, linked_type VARCHAR(20), linked_id INTEGER,
  source_insurance_id INTEGER, is_active BOOLEAN NOT NULL,
  created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE TABLE liability (
  id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(120) NOT NULL, kind VARCHAR(20) NOT NULL,
  outstanding_thb FLOAT NOT NULL, interest_rate_pct FLOAT, monthly_payment FLOAT, due_day INTEGER,
  payoff_date DATE, notes TEXT, is_active BOOLEAN NOT NULL, linked_holding_id INTEGER,
  created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE TABLE custom_asset (
  id INTEGER NOT NULL PRIMARY KEY, ext_id VARCHAR(32) NOT NULL, name VARCHAR(120) NOT NULL,
  value_thb FLOAT NOT NULL, income_monthly FLOAT, notes TEXT, is_active BOOLEAN NOT NULL,
  created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
CREATE TABLE portfolio_snapshot (
  snapshot_date DATE NOT NULL PRIMARY KEY, total_mv_thb FLOAT NOT NULL, total_cost_thb FLOAT NOT NULL,
  cash_thb FLOAT NOT NULL, bond_thb FLOAT NOT NULL, equity_thb FLOAT NOT NULL, gold_thb FLOAT NOT NULL,
  mf_thb FLOAT NOT NULL, holdings_count INTEGER NOT NULL, net_external_flow_thb FLOAT NOT NULL,
  created_at DATETIME NOT NULL);
CREATE TABLE insurance (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE foreign_wallet_snapshot (id INTEGER PRIMARY KEY, platform TEXT);
CREATE TABLE fx_dividend_entry (id INTEGER PRIMARY KEY, amount FLOAT);
)SQL";

// The transfer ledger before migrations 11 and 13.
const char* const LEGACY_FX_TRANSFER = R"SQL(
CREATE TABLE fx_transfer (
  id INTEGER NOT NULL PRIMARY KEY, event_type VARCHAR(16) NOT NULL, event_date DATE NOT NULL,
  platform VARCHAR(60) NOT NULL, from_currency VARCHAR(3) NOT NULL, from_amount FLOAT NOT NULL,
  to_currency VARCHAR(3) NOT NULL, to_amount FLOAT NOT NULL, effective_rate FLOAT NOT NULL, bot_rate FLOAT,
  bot_rate_source VARCHAR(20) NOT NULL, is_post_2024_income BOOLEAN NOT NULL, fees_native FLOAT NOT NULL,
  fees_currency VARCHAR(3), reference_no VARCHAR(120), notes TEXT, remaining_native FLOAT,
  status VARCHAR(10) NOT NULL, voided_at DATETIME, voided_reason TEXT,
  created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
)SQL";

// Builds one ledger INSERT as text. It ends in a semicolon, so the tests can join several rows
// with + and run them in one exec() call. The currencies are always USD to THB, whatever the event
// type. Columns left out of the list, such as remaining_native and those later migrations add,
// start as NULL or at their default.
std::string fx_row(int id, const char* type, double from_amount, double to_amount, const char* status = "active") {
  char row[512];
  // The text must stay under 512 bytes: snprintf cuts off what does not fit, and the statement
  // would lose its end. The type and status go in unescaped, so they must be short words without
  // quotes.
  std::snprintf(row, sizeof row,
                "INSERT INTO fx_transfer (id, event_type, event_date, platform, from_currency, from_amount, "
                "to_currency, to_amount, effective_rate, bot_rate_source, is_post_2024_income, fees_native, status, "
                "created_at, updated_at) VALUES (%d, '%s', '2025-03-01', 'IBKR', 'USD', %.2f, 'THB', %.2f, 1, "
                "'user_manual', 1, 0, '%s', '2025-03-01 00:00:00', '2025-03-01 00:00:00');",
                id, type, from_amount, to_amount, status);
  return row;
}

// The holdings rows give no column list, so their 25 values must follow the column order in
// LEGACY_TABLES exactly. The fixture's clock has to stand after 2026-03-01 and before 2027-12-31,
// because the first test expects the end date of row 1 to be dropped as past and that of row 3 to
// be kept.
const char* const LEGACY_ROWS = R"SQL(
-- 1: rented condo, end in the past, paid through three months after the start
INSERT INTO holdings VALUES (1, 'real_estate', 'CONDO-1', 'คอนโด', 1, 3000000, 'THB', NULL, NULL, NULL, NULL, NULL, 0,
  NULL, 20000, 1, 'rented', '2026-01-15', '2026-03-01', 12000, 0, 10000, '2026-04-15',
  '2025-12-01 09:00:00', '2025-12-01 09:00:00');
-- 2: vacant by the old flag
INSERT INTO holdings VALUES (2, 'real_estate', 'HOUSE-2', 'บ้าน', 1, 5000000, 'THB', NULL, NULL, NULL, NULL, NULL, 0,
  NULL, 15000, 0, NULL, NULL, NULL, 0, 0, 0, NULL, '2025-01-01 00:00:00', '2025-01-01 00:00:00');
-- 3: null flag counts as rented; start from created_at; end in the future kept; month-end start
INSERT INTO holdings VALUES (3, 'real_estate', 'SHOP-3', 'ร้าน', 1, 2000000, 'THB', NULL, NULL, NULL, NULL, NULL, 0,
  NULL, 8000, NULL, NULL, NULL, '2027-12-31', 0, 6000, 0, '2025-09-30',
  '2025-07-31 08:00:00', '2025-07-31 08:00:00');
-- 4: not a property
INSERT INTO holdings VALUES (4, 'thai_equity', 'AOT.BK', 'AOT', 100, 60, 'THB', NULL, NULL, NULL, NULL, NULL, 0,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '2025-01-01 00:00:00', '2025-01-01 00:00:00');
-- 5: rented, nothing paid yet
INSERT INTO holdings VALUES (5, 'real_estate', 'ROOM-5', 'ห้อง', 1, 900000, 'THB', NULL, NULL, NULL, NULL, NULL, 0,
  NULL, 5000, 1, 'garbage', '2026-02-10', NULL, NULL, NULL, NULL, NULL,
  '2026-02-01 00:00:00', '2026-02-01 00:00:00');
-- 6: self-occupied
INSERT INTO holdings VALUES (6, 'real_estate', 'HOME-6', 'บ้านตัวเอง', 1, 4000000, 'THB', NULL, NULL, NULL, NULL,
  NULL, 0, NULL, 9000, 1, 'self_occupied', NULL, NULL, NULL, NULL, NULL, NULL,
  '2025-01-01 00:00:00', '2025-01-01 00:00:00');
INSERT INTO expense (id, name, category, kind, amount, source_insurance_id, is_active, created_at, updated_at)
  VALUES (1, 'เบี้ยประกัน', 'insurance', 'annual', 24000, 7, 1, '2025-01-01 00:00:00', '2025-01-01 00:00:00'),
         (2, 'ค่าน้ำ', 'utility', 'recurring', 300, NULL, 1, '2025-01-01 00:00:00', '2025-01-01 00:00:00');
INSERT INTO liability (id, name, kind, outstanding_thb, is_active, linked_holding_id, created_at, updated_at)
  VALUES (1, 'กู้บ้าน', 'mortgage', 1500000, 1, 1, '2025-01-01 00:00:00', '2025-01-01 00:00:00'),
         (2, 'บัตร', 'credit', 20000, 1, NULL, '2025-01-01 00:00:00', '2025-01-01 00:00:00');
INSERT INTO custom_asset (id, ext_id, name, value_thb, is_active, created_at, updated_at)
  VALUES (1, 'vehicle', 'รถ', 500000, 1, '2025-01-01 00:00:00', '2025-01-01 00:00:00');
INSERT INTO portfolio_snapshot VALUES ('2025-06-30', 100, 90, 10, 0, 50, 0, 40, 4, 0, '2025-06-30 10:30:00');
INSERT INTO insurance VALUES (7, 'ประกันชีวิต');
INSERT INTO foreign_wallet_snapshot VALUES (1, 'IBKR');
INSERT INTO fx_dividend_entry VALUES (1, 12.5), (2, 3.5);
)SQL";

// A lease_payment row as payments_of() reads it. The dates stay as the stored text, so a test
// compares them with plain ISO strings. payments_of() fills the fields by position, so their order
// matters.
struct Payment {
  std::string period_start, due_date, paid_date;
  double amount;
};

// Each test shapes an older file with raw SQL, runs init() or a single migration on it, then
// checks the result through these helpers.
class MigrationsTest : public StoreTest {
 protected:
  // Tables come first, since the rows are inserted into them. No schema_version table is made, and
  // the tests expect init() to report such a file as version 0. The two ledger rows are there to
  // show that the upgrade empties the ledger.
  void build_legacy_file() {
    exec(LEGACY_TABLES);
    exec(LEGACY_FX_TRANSFER);
    exec(LEGACY_ROWS);
    exec(fx_row(1, "outbound", 100000, 3000) + fx_row(2, "inbound", 1000, 35000));
  }

  // Goes through lease_contract, because a payment holds the contract's id and not the holding's.
  // ISO dates sort correctly as text, so the result runs from oldest to newest. An empty result
  // can mean either no contract or a contract without payments.
  std::vector<Payment> payments_of(std::int64_t holding_id) {
    Session session = db().session();
    auto rows = session.prepare(
        "SELECT period_start, due_date, paid_date, amount FROM lease_payment JOIN lease_contract "
        "ON lease_contract.id = lease_payment.lease_contract_id WHERE lease_contract.holding_id = ? "
        "ORDER BY period_start");
    rows.bind(1, holding_id);
    std::vector<Payment> found;
    while (rows.step()) {
      found.push_back({rows.get_text("period_start"), rows.get_text("due_date"), rows.get_text("paid_date"),
                       rows.get_double("amount")});
    }
    return found;
  }

  bool has_column(const std::string& table, const std::string& column) {
    Session session = db().session();
    return column_exists(session, table, column);
  }
  bool has_table(const std::string& table) {
    Session session = db().session();
    return table_exists(session, table);
  }

  // Every table's definition and rows, to show that a second run changes nothing.
  std::string fingerprint() {
    // The text covers schema and data together, so an added column, a changed value or a new
    // timestamp all make two fingerprints differ.
    Session session = db().session();
    std::string text;
    // SQLite's own sqlite_ tables and automatic indexes are left out. Sorting by name keeps the
    // text the same from one call to the next.
    auto tables = session.prepare("SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    while (tables.step()) {
      text += tables.get_text("sql") + "\n";
      // sqlite_master lists indexes as well as tables. Their definitions are already in the text
      // by now, but they have no rows to select, so anything that does not begin with CREATE TABLE
      // stops here.
      if (tables.get_text("sql").rfind("CREATE TABLE", 0) != 0) continue;
      // Sorting by the first column, which is the id in most of these tables, keeps the row order
      // from depending on how SQLite happens to scan the table.
      auto rows = session.prepare("SELECT * FROM \"" + tables.get_text("name") + "\" ORDER BY 1");
      while (rows.step()) {
        for (int i = 0; i < rows.column_count(); ++i) text += rows.get_text(rows.column_name(i)) + "|";
        text += "\n";
      }
    }
    return text;
  }
};

// Takes the version-0 file through all fourteen migrations in one init() and checks what each left
// behind. The numbers that open the comments below are migration numbers.
TEST_F(MigrationsTest, OlderBuildAtVersionZeroIsBroughtToFourteenWithItsDataMoved) {
  build_legacy_file();
  InitReport report = init();
  EXPECT_EQ(report.from_version, 0);
  EXPECT_EQ(report.to_version, 14);
  // The copy's name carries the version found and the version aimed at. Only this prefix is
  // compared; the rest of the name is left open.
  EXPECT_TRUE(starts_with(report.premigration_copy, "premigrate-portfolio-v0-to-v14-"));
  EXPECT_EQ(count("SELECT version FROM schema_version"), 14);

  // Column additions reached the older tables.
  for (const char* column : {"gold_kind", "is_shared", "share_fields", "custom_reminders", "coupon_frequency"}) {
    EXPECT_TRUE(has_column("holdings", column)) << column;
  }
  EXPECT_TRUE(has_column("custom_asset", "include_in_networth"));
  // The asset was stored before this column existed, so the 1 comes from the migration: older
  // assets go on counting after the upgrade.
  EXPECT_EQ(count("SELECT include_in_networth FROM custom_asset WHERE id = 1"), 1);
  EXPECT_EQ(count("SELECT real_estate_thb FROM portfolio_snapshot"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense WHERE id = 2 AND direction = 'outflow' AND notify = 1"), 1);

  // 1, 2, 4, 8: the rent-income rows were made, deactivated, then deleted; the yearly costs
  // became annual expenses; the broker fee is kept but deactivated.
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense WHERE name = 'ค่าเช่ารับ'"), 0);
  Session session = db().session();
  // Sorting by holding and then by id puts the common fee of holding 1 before its broker fee,
  // which is the order of expected_costs below.
  auto costs = select_rows<Expense>(session, "WHERE category = 'property_cost' ORDER BY linked_id, id");
  // Three costs come from the six holdings: 12000 and 10000 from holding 1, and 6000 from holding
  // 3. A yearly figure of 0 or NULL makes no expense, so holdings 2 and 5 add none. ASSERT stops
  // the test here, because the loop below uses the same index for both lists.
  ASSERT_EQ(costs.size(), 3u);
  struct ExpectedCost {
    std::int64_t holding;
    const char* name;
    double amount;
    bool active;
  };
  const ExpectedCost expected_costs[] = {
      {1, "ค่าส่วนกลาง", 12000, true}, {1, "ค่านายหน้า", 10000, false}, {3, "ค่าบำรุงรักษา", 6000, true}};
  for (std::size_t i = 0; i < costs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(costs[i].linked_type, "holding");
    EXPECT_EQ(costs[i].linked_id, expected_costs[i].holding);
    EXPECT_EQ(costs[i].name, expected_costs[i].name);
    EXPECT_EQ(costs[i].amount, expected_costs[i].amount);
    EXPECT_EQ(costs[i].is_active, expected_costs[i].active);
    EXPECT_EQ(costs[i].kind, "annual");
    EXPECT_EQ(costs[i].every_months, 12);
    EXPECT_EQ(costs[i].direction, "outflow");
    EXPECT_EQ(costs[i].notify, true);
    EXPECT_EQ(costs[i].record_as_expense, true);
  }

  // 3: contracts for the rented properties only.
  auto contracts = select_rows<LeaseContract>(session, "ORDER BY holding_id");
  // Holdings 1, 3 and 5 get a contract. Number 2 is vacant by its flag, 4 is a share, and 6 is
  // self-occupied even though its flag is set, so a recognised status wins over the flag.
  ASSERT_EQ(contracts.size(), 3u);
  EXPECT_EQ(contracts[0].holding_id, 1);
  EXPECT_EQ(iso_date(contracts[0].start_date), "2026-01-15");
  EXPECT_FALSE(contracts[0].end_date.has_value());  // its end was in the past
  EXPECT_EQ(contracts[0].rent_monthly, 20000);
  // The broker fee ends up in two places: here on the contract, and as the deactivated expense
  // checked above.
  EXPECT_EQ(contracts[0].broker_fee, 10000);
  EXPECT_FALSE(contracts[0].ended_early);
  EXPECT_EQ(contracts[1].holding_id, 3);
  EXPECT_EQ(iso_date(contracts[1].start_date), "2025-07-31");  // from created_at
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(contracts[1].end_date);
  EXPECT_EQ(iso_date(*contracts[1].end_date), "2027-12-31");
  EXPECT_EQ(contracts[1].broker_fee, 0.0);
  EXPECT_EQ(contracts[2].holding_id, 5);  // an unknown status with the flag set counts as rented
  EXPECT_EQ(iso_date(contracts[2].start_date), "2026-02-10");

  // 5: payments up to the old paid-through date, each on its own start, due five days later.
  auto condo = payments_of(1);
  // The paid-through date counts as paid: from 2026-01-15 through 2026-04-15 the starts fall on
  // the 15th of January, February, March and April, so there are four payments and not three.
  ASSERT_EQ(condo.size(), 4u);
  const char* condo_starts[] = {"2026-01-15", "2026-02-15", "2026-03-15", "2026-04-15"};
  const char* condo_dues[] = {"2026-01-20", "2026-02-20", "2026-03-20", "2026-04-20"};
  for (std::size_t i = 0; i < condo.size(); ++i) {
    EXPECT_EQ(condo[i].period_start, condo_starts[i]);
    // The old file held just one paid-through date and no date for each payment, so the migration
    // records each one as paid on the day its period starts.
    EXPECT_EQ(condo[i].paid_date, condo_starts[i]);
    EXPECT_EQ(condo[i].due_date, condo_dues[i]);
    EXPECT_EQ(condo[i].amount, 20000);
  }
  auto shop = payments_of(3);
  // Starting on 2025-07-31 and paid through 2025-09-30, the third period begins on the last day of
  // September. That equals the limit and is still included.
  ASSERT_EQ(shop.size(), 3u);
  EXPECT_EQ(shop[0].period_start, "2025-07-31");
  EXPECT_EQ(shop[1].period_start, "2025-08-31");
  EXPECT_EQ(shop[2].period_start, "2025-09-30");  // clamped to the month's end
  EXPECT_EQ(shop[2].due_date, "2025-10-05");
  // Holding 5 has a contract but a NULL paid-through date, so no payment is made up for it.
  EXPECT_TRUE(payments_of(5).empty());

  // 4, 6: no legacy columns remain.
  for (const char* column : {"expense_common_yearly", "expense_maintenance_yearly", "expense_broker_yearly",
                             "rent_paid_through_date"}) {
    EXPECT_FALSE(has_column("holdings", column)) << column;
  }

  // 7: the holding link moved to the new columns, the old one is kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM liability WHERE id = 1 AND linked_asset_type = 'holding' AND "
                  "linked_asset_id = 1"),
            1);
  // A liability without a holding link keeps NULL in the new columns and does not get a type with
  // no id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM liability WHERE id = 2 AND linked_asset_type IS NULL"), 1);
  EXPECT_TRUE(has_column("liability", "linked_holding_id"));

  // 9: insurance expenses and table gone, other expenses kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense WHERE id = 1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense WHERE id = 2"), 1);
  EXPECT_FALSE(has_column("expense", "source_insurance_id"));
  EXPECT_FALSE(has_table("insurance"));

  // 11 to 13: the older ledger got its new columns and was reset; legacy tables dropped.
  for (const char* column : {"cost_thb_basis", "realised_gain_thb", "consumption_detail", "principal_thb",
                             "capital_gain_thb", "dividend_thb", "classification_source"}) {
    EXPECT_TRUE(has_column("fx_transfer", column)) << column;
  }
  // Both rows from build_legacy_file() are gone; the upgrade keeps the ledger's table but not its
  // older entries.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_transfer"), 0);
  EXPECT_FALSE(has_table("foreign_wallet_snapshot"));
  EXPECT_FALSE(has_table("fx_dividend_entry"));
  EXPECT_TRUE(has_table("holding_photo"));
  EXPECT_TRUE(has_table("bot_fx_rate_cache"));

  // Every row reads back through the row types.
  EXPECT_EQ(list_holding_rows(session).size(), 6u);
}

TEST_F(MigrationsTest, RunningInitTwiceChangesNothingTheSecondTime) {
  build_legacy_file();
  init();
  std::string after_first = fingerprint();
  // With the clock an hour further on, a row that the second init() stamped again would get a
  // different time and change the fingerprint. Without this step such a rewrite could go
  // unnoticed.
  clock().advance(std::chrono::hours(1));
  init();
  EXPECT_EQ(fingerprint(), after_first);
}

// Unlike the test above, this one calls the migrations directly, so the stored version cannot skip
// them. Each has to see for itself that its work is done.
TEST_F(MigrationsTest, EveryMigrationIsANoOpWhenItsWorkIsDone) {
  build_legacy_file();
  init();
  std::string migrated = fingerprint();
  clock().advance(std::chrono::hours(1));
  Session session = db().session();
  for (const auto& migration : migrations()) {
    SCOPED_TRACE(migration.number);
    // Each migration gets a write transaction of its own. The trace names its number if one fails,
    // and the fingerprint after the loop shows whether any of them changed something.
    session.write([&] { migration.run(session, clock()); });
  }
  EXPECT_EQ(fingerprint(), migrated);
}

TEST_F(MigrationsTest, VersionFiveFileRunsSixToFourteen) {
  init();  // a current file, then put back into the state a version-5 build left
  // Puts back what migrations 6 to 9 remove or replace: the paid-through column, the insurance
  // column and table, and a liability table without the new link columns. The version is set to 5
  // so that init() starts at 6. The rows give 5, 8 and 9 something to act on.
  exec("ALTER TABLE holdings ADD COLUMN rent_paid_through_date DATE;"
       "ALTER TABLE expense ADD COLUMN source_insurance_id INTEGER;"
       "ALTER TABLE liability DROP COLUMN linked_asset_type; ALTER TABLE liability DROP COLUMN linked_asset_id;"
       "DROP TABLE holding_photo; CREATE TABLE insurance (id INTEGER PRIMARY KEY);"
       "UPDATE schema_version SET version = 5;"
       "INSERT INTO holdings (id, asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy, "
       "accrued_interest, rent_paid_through_date, created_at, updated_at) VALUES (1, 'real_estate', 'C', 'c', 1, 1, "
       "'THB', 0, '2026-03-01', '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
       "INSERT INTO lease_contract (holding_id, start_date, rent_monthly, ended_early, created_at, updated_at) "
       "VALUES (1, '2026-01-01', 100, 0, '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
       "INSERT INTO expense (name, category, kind, amount, direction, is_active, source_insurance_id, created_at, "
       "updated_at) VALUES ('ค่าเช่ารับ', 'rent', 'recurring', 100, 'inflow', 0, NULL, '2026-01-01', '2026-01-01'),"
       "('เบี้ย', 'insurance', 'annual', 5, 'outflow', 1, 3, '2026-01-01', '2026-01-01');");
  clock().advance(std::chrono::seconds(2));
  InitReport report = init();
  EXPECT_EQ(report.from_version, 5);
  EXPECT_EQ(report.to_version, 14);
  EXPECT_TRUE(starts_with(report.premigration_copy, "premigrate-portfolio-v5-to-v14-")) << report.premigration_copy;
  EXPECT_FALSE(has_column("holdings", "rent_paid_through_date"));
  // Had migration 5 run again, the contract from 2026-01-01 and the paid-through date 2026-03-01
  // would have given three payments.
  EXPECT_TRUE(payments_of(1).empty());  // migration 5 had run before this file was made
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense"), 0);  // 8 removed the inactive rent row, 9 the insurance row
  EXPECT_FALSE(has_table("insurance"));
  EXPECT_TRUE(has_column("liability", "linked_asset_id"));
  EXPECT_TRUE(has_table("holding_photo"));
}

TEST_F(MigrationsTest, RentHistoryFromThe31stStepsThroughMonthEndsFromTheStart) {
  init();  // a current file, put back into the state a version-4 build left
  // At version 4 the next migration is 5, which needs both the paid-through date on the holding
  // and an existing contract to hang the payments on. Both are inserted here by hand.
  exec("ALTER TABLE holdings ADD COLUMN rent_paid_through_date DATE;"
       "UPDATE schema_version SET version = 4;"
       "INSERT INTO holdings (id, asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy, "
       "accrued_interest, rent_paid_through_date, created_at, updated_at) VALUES (1, 'real_estate', 'C', 'c', 1, 1, "
       "'THB', 0, '2026-04-30', '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
       "INSERT INTO lease_contract (holding_id, start_date, rent_monthly, ended_early, created_at, updated_at) "
       "VALUES (1, '2026-01-31', 100, 0, '2026-01-01 00:00:00', '2026-01-01 00:00:00');");
  init();
  auto payments = payments_of(1);
  // Each start is counted in whole months from the first one and then cut to the month's length:
  // January 31 plus one month is February 28, plus two is March 31. Stepping from the previous
  // start would stay on the 28th and give March 28.
  const char* starts[] = {"2026-01-31", "2026-02-28", "2026-03-31", "2026-04-30"};
  // Due dates are five days after the start and may fall in the next month: February 28 plus five
  // days is March 5, as 2026 is not a leap year.
  const char* dues[] = {"2026-02-05", "2026-03-05", "2026-04-05", "2026-05-05"};
  ASSERT_EQ(payments.size(), 4u);
  for (std::size_t i = 0; i < payments.size(); ++i) {
    EXPECT_EQ(payments[i].period_start, starts[i]);  // back to the 31st after February
    EXPECT_EQ(payments[i].due_date, dues[i]);
  }
}

TEST_F(MigrationsTest, MigrationElevenFillsTheCostBasisOfOutboundRowsOnlyWhenItAddsTheColumn) {
  // Only the old ledger table exists here. The migration is run by itself, without init(), so no
  // later migration can empty the ledger before it is checked.
  exec(LEGACY_FX_TRANSFER);
  exec(fx_row(1, "outbound", 100000, 3000) + fx_row(2, "inbound", 1000, 35000) +
       fx_row(3, "fx_swap", 3000, 23000));
  Session session = db().session();
  // The list is indexed from zero, so at(10) is migration 11. This holds as long as the list
  // starts at migration 1 and has no gaps.
  session.write([&] { migrations().at(10).run(session, clock()); });
  // The basis is the row's from_amount, 100000, and not the 3000 it was exchanged into.
  EXPECT_EQ(count("SELECT cost_thb_basis FROM fx_transfer WHERE id = 1"), 100000);
  // The inbound row and the swap keep NULL, because the fill covers outbound rows alone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_transfer WHERE cost_thb_basis IS NULL"), 2);

  // With the column already there, an outbound row without a basis is left alone.
  exec(fx_row(4, "outbound", 500, 15));
  // On this second run the column exists, so the fill is skipped and row 4 keeps NULL instead of
  // getting 500. A missing basis added later is not mistaken for old data.
  session.write([&] { migrations().at(10).run(session, clock()); });
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_transfer WHERE id = 4 AND cost_thb_basis IS NULL"), 1);
}

TEST_F(MigrationsTest, VersionElevenLedgerIsEmptiedByTwelve) {
  init();
  {
    // The inner block ends this session before the version is changed and init() runs again.
    Session session = db().session();
    session.write([&] {
      // One row of each event type, to show that migration 12 clears the whole ledger and not just
      // one kind of entry.
      for (const char* type : {"outbound", "inbound", "fx_swap"}) {
        FxTransfer transfer;
        transfer.event_type = type;
        transfer.event_date = date::year{2026} / 5 / 1;
        transfer.platform = "IBKR";
        transfer.from_currency = "THB";
        transfer.to_currency = "USD";
        insert_row(session, transfer, clock());
      }
      // Migration 12 also empties the cached exchange rates, so that table needs a row too;
      // otherwise the check for zero below would prove nothing.
      BotFxRateCache rate;
      rate.rate_date = date::year{2026} / 5 / 1;
      rate.currency = "USD";
      rate.mid_rate = 33.1;
      insert_row(session, rate, clock());
    });
  }
  // Only the number goes back. The tables keep their current shape, so migrations 12 to 14 run on
  // a ledger that already has the columns they would add.
  exec("UPDATE schema_version SET version = 11");
  init();
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_transfer"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bot_fx_rate_cache"), 0);
  EXPECT_EQ(count("SELECT version FROM schema_version"), 14);
}

TEST_F(MigrationsTest, MigrationThirteenSplitsInboundRowsWithTheGainKeptWithinTheAmount) {
  exec(LEGACY_FX_TRANSFER);
  // Adds by hand the three columns that migration 11 would have made, and sets version 12 so that
  // init() starts at 13. Starting any earlier would let migration 12 delete the rows this test is
  // about.
  exec("ALTER TABLE fx_transfer ADD COLUMN cost_thb_basis FLOAT;"
       "ALTER TABLE fx_transfer ADD COLUMN realised_gain_thb FLOAT;"
       "ALTER TABLE fx_transfer ADD COLUMN consumption_detail JSON;"
       "CREATE TABLE fx_dividend_entry (id INTEGER PRIMARY KEY, amount FLOAT);"
       "INSERT INTO fx_dividend_entry VALUES (1, 5);"
       "CREATE TABLE schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);"
       "INSERT INTO schema_version VALUES (1, 12);");
  // All rows are inserted with a NULL gain and the updates then set some of them. Row 4 stays NULL
  // to cover a missing gain; row 5 has a gain but is voided; row 6 is outbound.
  exec(fx_row(1, "inbound", 30, 1000) + fx_row(2, "inbound", 30, 1000) + fx_row(3, "inbound", 30, 1000) +
       fx_row(4, "inbound", 30, 1000) + fx_row(5, "inbound", 30, 1000, "voided") +
       fx_row(6, "outbound", 1000, 30) +
       "UPDATE fx_transfer SET realised_gain_thb = 300 WHERE id = 1;"
       "UPDATE fx_transfer SET realised_gain_thb = -50 WHERE id = 2;"
       "UPDATE fx_transfer SET realised_gain_thb = 5000 WHERE id = 3;"
       "UPDATE fx_transfer SET realised_gain_thb = 300 WHERE id = 5;");
  InitReport report = init();
  EXPECT_EQ(report.from_version, 12);
  EXPECT_EQ(report.to_version, 14);

  struct Split {
    int id;
    double principal, capital_gain;
    const char* source;
  };
  // The gain is held between 0 and to_amount, and the principal is the rest of the 1000 baht. A
  // gain of 300 gives 700 and 300, -50 gives 1000 and 0, 5000 gives 0 and 1000, and NULL counts as
  // 0. The voided and outbound rows are not split and keep zeros and the user_input source.
  const Split expected[] = {
      {1, 700, 300, "auto_migrated_fifo"},  {2, 1000, 0, "auto_migrated_fifo"},
      {3, 0, 1000, "auto_migrated_fifo"},   {4, 1000, 0, "auto_migrated_fifo"},
      {5, 0, 0, "user_input"},              {6, 0, 0, "user_input"},
  };
  Session session = db().session();
  for (const auto& split : expected) {
    SCOPED_TRACE(split.id);
    auto row = find_row<FxTransfer>(session, split.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->principal_thb, split.principal);
    EXPECT_EQ(row->capital_gain_thb, split.capital_gain);
    // The entry in fx_dividend_entry is not carried over: the dividend part stays 0, and the table
    // itself is dropped.
    EXPECT_EQ(row->dividend_thb, 0.0);
    EXPECT_EQ(row->classification_source, split.source);
    // Rows 5 and 6 are left out because their parts are all 0 while their to_amount is 1000 and
    // 30.
    if (split.id <= 4) {
      EXPECT_DOUBLE_EQ(row->principal_thb + row->capital_gain_thb, row->to_amount);
    }
  }
  EXPECT_FALSE(has_table("fx_dividend_entry"));
}

TEST_F(MigrationsTest, WithoutACopyAFileWithRowsStopsBeforeTheFirstDestructiveMigration) {
  build_legacy_file();
  // A plain file where the history folder should be: the copy cannot be written.
  write_file_atomic(history_dir(), "not a folder");
  InitReport report = init();
  EXPECT_TRUE(report.premigration_copy.empty());
  EXPECT_TRUE(report.halted_before_destructive);
  // Migration 4 drops columns, so it is the first one that needs a copy. The three before it only
  // add, and they are kept and recorded as version 3 even though the run stops.
  EXPECT_EQ(report.to_version, 3);
  EXPECT_EQ(count("SELECT version FROM schema_version"), 3);
  EXPECT_TRUE(has_column("holdings", "expense_broker_yearly"));  // migration 4 did not run
  EXPECT_EQ(count("SELECT COUNT(*) FROM lease_contract"), 3);     // 1 to 3 did

  // Once a copy can be taken, the next start carries on from there.
  std::filesystem::remove(history_dir());
  report = init();
  EXPECT_EQ(report.from_version, 3);
  EXPECT_EQ(report.to_version, 14);
  EXPECT_TRUE(starts_with(report.premigration_copy, "premigrate-portfolio-v3-to-v14-"));
}

// The counterpart of the test above: the copy fails in the same way, but with no rows there is
// nothing to lose, so the run goes through to the end.
TEST_F(MigrationsTest, WithoutACopyAnEmptyFileIsNeverBlocked) {
  write_file_atomic(history_dir(), "not a folder");
  InitReport report = init();
  EXPECT_TRUE(report.premigration_copy.empty());
  EXPECT_FALSE(report.halted_before_destructive);
  EXPECT_EQ(report.to_version, 14);
}

TEST_F(MigrationsTest, AFailingMigrationRollsBackItsOwnChangesAndKeepsTheVersion) {
  build_legacy_file();
  // An index on a legacy column makes its DROP COLUMN fail inside migration 4, after that
  // migration has already deactivated the broker-fee expense.
  exec("CREATE INDEX legacy_broker ON holdings (expense_broker_yearly)");
  EXPECT_THROW(init(), DatabaseError);
  // Migrations 1 to 3 were committed one by one, so they and their version number survive the
  // failure of the fourth.
  EXPECT_EQ(count("SELECT version FROM schema_version"), 3);
  // Back to 1: the deactivation belonged to the same transaction as the failed DROP COLUMN and was
  // undone with it.
  EXPECT_EQ(count("SELECT is_active FROM expense WHERE name = 'ค่านายหน้า'"), 1);
  EXPECT_TRUE(has_column("holdings", "expense_common_yearly"));
}

}  // namespace
}  // namespace nuvra::testing
