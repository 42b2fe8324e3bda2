// The numbered migrations. Each checks the state it finds (columns, tables, matching rows)
// and changes nothing when its work is already done, so it is safe on a new file, on a
// half-migrated one and on a file restored from any older build. The runner gives each its
// own transaction; the ones that drop columns or delete rows are marked destructive.
//
// Migrations work on columns by name with plain SQL, never through the row types: the
// files they meet hold columns the current rows no longer know.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/logging.h"
#include "store/schema.h"
#include "store/table_registry.h"

namespace nuvra {

namespace {

auto log() { return logger("portfolio_db"); }

// Steps 2 and 8 find the rows that step 1 wrote by this exact text, so changing it would leave
// rows in existing files unmatched.
const char* const RENT_INCOME_NAME = "ค่าเช่ารับ";
const char* const BROKER_FEE_NAME = "ค่านายหน้า";
const char* const LEGACY_YEARLY_COLUMNS[] = {"expense_common_yearly", "expense_maintenance_yearly",
                                             "expense_broker_yearly"};
// Days from the start of a rent period to its due date: a period from the 1st is due on the 6th.
constexpr int RENT_GRACE_DAYS = 5;
// Bounds the loop of step 5: at one period a month this is 100 years, however far ahead the
// paid-through date lies.
constexpr int MAX_REBUILT_PERIODS = 1200;

// Identifiers below come from this file's constants only.
bool add_column_if_missing(Session& session, const std::string& table, const std::string& column,
                           const std::string& definition) {
  // True only when this call added the column; steps 11 and 13 rely on that to fill existing rows
  // once. SQLite gives those rows the column's default, or NULL without one.
  if (column_exists(session, table, column)) return false;
  session.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
  log()->info("portfolio db: added column {}.{}", table, column);
  return true;
}

bool drop_column_if_present(Session& session, const std::string& table, const std::string& column) {
  if (!table_exists(session, table) || !column_exists(session, table, column)) return false;
  session.exec("ALTER TABLE " + table + " DROP COLUMN " + column);
  log()->info("portfolio db: dropped column {}.{}", table, column);
  return true;
}

bool drop_table_if_present(Session& session, const std::string& table) {
  if (!table_exists(session, table)) return false;
  session.exec("DROP TABLE " + table);
  log()->info("portfolio db: dropped table {}", table);
  return true;
}

// A day read from the first ten characters of a stored value; nullopt when unreadable.
std::optional<CivilDate> stored_day(const std::optional<std::string>& text) {
  // NULL and text too short to hold a date count as unreadable; the callers then fall back or skip
  // the row.
  if (!text || text->size() < 10) return std::nullopt;
  return parse_iso_date(std::string_view(*text).substr(0, 10));
}

std::string now_stamp(const Clock& clock) { return db_timestamp(clock.now()); }

// ---- 1: expenses from the legacy rent and yearly-cost columns ----

bool linked_expense_exists(Session& session, std::int64_t holding_id, const char* direction, const char* name) {
  // With a null `name`, one active expense of that direction linked to the holding is enough; with
  // a name, that name must match too. Inactive rows do not count.
  std::string sql =
      "SELECT 1 FROM expense WHERE is_active = 1 AND linked_type = 'holding' AND linked_id = ? AND direction = ?";
  if (name) sql += " AND name = ?";
  auto statement = session.prepare(sql);
  statement.bind(1, holding_id).bind(2, direction);
  if (name) statement.bind(3, name);
  return statement.step();
}

void insert_migrated_expense(Session& session, std::int64_t holding_id, const char* name, const char* category,
                             const char* kind, double amount, int every_months, const char* direction, bool notify) {
  // The link, direction and name written here, with is_active 1, are what linked_expense_exists()
  // looks for, so a second run of step 1 finds the row and adds none.
  auto insert = session.prepare(
      "INSERT INTO expense (name, category, kind, amount, every_months, direction, record_as_expense, notify, "
      "linked_type, linked_id, is_active, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, 1, ?, 'holding', ?, 1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
  insert.bind(1, name).bind(2, category).bind(3, kind).bind(4, amount).bind(5, every_months).bind(6, direction);
  insert.bind(7, notify).bind(8, holding_id).run();
}

void migrate_legacy_property_costs(Session& session, const Clock&) {
  // The query below names all of these columns and could not be prepared if one were missing. The
  // return ends the whole step, rent income included.
  for (const char* column : LEGACY_YEARLY_COLUMNS) {
    if (!column_exists(session, "holdings", column)) {
      log()->info("portfolio db: v1 nothing to do (no legacy yearly cost columns)");
      return;
    }
  }
  struct YearlyCost {
    const char* column;
    const char* name;
  };
  const YearlyCost costs[] = {{"expense_common_yearly", "ค่าส่วนกลาง"},
                              {"expense_maintenance_yearly", "ค่าบำรุงรักษา"},
                              {"expense_broker_yearly", BROKER_FEE_NAME}};
  int inflows = 0, outflows = 0;
  auto properties = session.prepare(
      "SELECT id, rent_monthly_gross, expense_common_yearly, expense_maintenance_yearly, expense_broker_yearly "
      "FROM holdings WHERE asset_type = 'real_estate' ORDER BY id");
  while (properties.step()) {
    std::int64_t id = properties.get_int("id");
    double rent = properties.opt_double("rent_monthly_gross").value_or(0.0);
    // Any active inflow blocks the rent row, while each yearly cost is checked by its own name.
    // With rent 9000, common cost 6000 and the others 0 or NULL, a holding without expenses gets
    // two rows: 9000 every month and 6000 every 12 months.
    if (rent > 0 && !linked_expense_exists(session, id, "inflow", nullptr)) {
      insert_migrated_expense(session, id, RENT_INCOME_NAME, "rent", "recurring", rent, 1, "inflow", false);
      ++inflows;
    }
    for (const auto& cost : costs) {
      double yearly = properties.opt_double(cost.column).value_or(0.0);
      if (yearly > 0 && !linked_expense_exists(session, id, "outflow", cost.name)) {
        insert_migrated_expense(session, id, cost.name, "property_cost", "annual", yearly, 12, "outflow", true);
        ++outflows;
      }
    }
  }
  log()->info("portfolio db: v1 created {} rent-income and {} yearly-cost expense rows", inflows, outflows);
}

// ---- 2 and 4: deactivate expenses migration 1 made ----

int deactivate_expenses(Session& session, const Clock& clock, const char* category, const char* direction,
                        const char* name) {
  auto update = session.prepare(
      "UPDATE expense SET is_active = 0, updated_at = ? "
      "WHERE is_active = 1 AND category = ? AND direction = ? AND name = ?");
  return update.bind(1, now_stamp(clock)).bind(2, category).bind(3, direction).bind(4, name).run();
}

void deactivate_rent_income_expenses(Session& session, const Clock& clock) {
  int changed = deactivate_expenses(session, clock, "rent", "inflow", RENT_INCOME_NAME);
  log()->info("portfolio db: v2 deactivated {} rent-income expense rows", changed);
}

// ---- 3: one lease contract per rented property ----

std::string resolved_occupancy(const std::optional<std::string>& status, std::optional<bool> occupied) {
  // A recognised status wins over the flag: "rented" with the flag at 0 stays rented. Without one,
  // only a flag that is present and false means vacant; a NULL flag means rented.
  if (status && (*status == "rented" || *status == "self_occupied" || *status == "vacant")) return *status;
  return (occupied && !*occupied) ? "vacant" : "rented";
}

void create_contracts_for_rented_properties(Session& session, const Clock& clock) {
  // Step 4 drops this column, so the fee has to be copied into the contracts here first. A file
  // without the column is still handled: the query leaves it out and the fee is stored as NULL.
  bool has_broker_column = column_exists(session, "holdings", "expense_broker_yearly");
  CivilDate today = clock.today();
  std::string sql =
      "SELECT id, occupancy_status, is_occupied, rent_monthly_gross, lease_start_date, lease_end_date, created_at";
  if (has_broker_column) sql += ", expense_broker_yearly";
  sql += " FROM holdings WHERE asset_type = 'real_estate' ORDER BY id";
  auto properties = session.prepare(sql);
  int created = 0;
  while (properties.step()) {
    std::int64_t id = properties.get_int("id");
    double rent = properties.opt_double("rent_monthly_gross").value_or(0.0);
    if (resolved_occupancy(properties.opt_text("occupancy_status"), properties.opt_bool("is_occupied")) != "rented" ||
        rent <= 0) {
      continue;
    }
    // Any contract blocks a new one, also one that has ended, so a second run adds no duplicates
    // and contracts already entered stay as they are.
    auto existing = session.prepare("SELECT 1 FROM lease_contract WHERE holding_id = ?");
    if (existing.bind(1, id).step()) continue;

    CivilDate start = stored_day(properties.opt_text("lease_start_date"))
                          .value_or(stored_day(properties.opt_text("created_at")).value_or(today));
    // A past or missing end must not make the new contract expired: it stays open-ended.
    std::optional<CivilDate> end = stored_day(properties.opt_text("lease_end_date"));
    // The comparison is strict, so an end that falls on today is dropped and one from tomorrow on
    // is kept.
    if (end && !(date::sys_days{*end} > date::sys_days{today})) end.reset();
    // The test also keeps opt_double() from asking for a column the query did not select. An empty
    // optional is bound as NULL, which differs from a recorded fee of 0.
    std::optional<double> broker_fee =
        has_broker_column ? properties.opt_double("expense_broker_yearly") : std::optional<double>{};

    auto insert = session.prepare(
        "INSERT INTO lease_contract (holding_id, start_date, end_date, rent_monthly, broker_fee, tenant_note, "
        "agent_note, ended_early, ended_date, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, NULL, NULL, 0, NULL, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
    insert.bind(1, id).bind(2, iso_date(start));
    if (end) {
      insert.bind(3, iso_date(*end));
    } else {
      insert.bind(3, null_value);
    }
    insert.bind(4, rent).bind(5, broker_fee).run();
    ++created;
  }
  log()->info("portfolio db: v3 created {} lease contracts", created);
}

// ---- 4: broker-fee expenses off, legacy yearly columns gone ----

void drop_legacy_yearly_columns(Session& session, const Clock& clock) {
  int changed = deactivate_expenses(session, clock, "property_cost", "outflow", BROKER_FEE_NAME);
  int dropped = 0;
  for (const char* column : LEGACY_YEARLY_COLUMNS) dropped += drop_column_if_present(session, "holdings", column);
  log()->info("portfolio db: v4 deactivated {} broker-fee expense rows, dropped {} legacy columns", changed, dropped);
}

// ---- 5: rent payment history from the legacy paid-through date ----

void rebuild_rent_payments(Session& session, const Clock&) {
  // Step 6 drops this column, so the payment history has to be rebuilt before it.
  if (!column_exists(session, "holdings", "rent_paid_through_date")) {
    log()->info("portfolio db: v5 nothing to do (no rent_paid_through_date)");
    return;
  }
  auto contracts = session.prepare(
      "SELECT lease_contract.id AS contract_id, lease_contract.start_date AS start_date, "
      "lease_contract.rent_monthly AS rent_monthly, holdings.rent_paid_through_date AS paid_through "
      "FROM lease_contract JOIN holdings ON holdings.id = lease_contract.holding_id ORDER BY lease_contract.id");
  int rows = 0, done = 0;
  while (contracts.step()) {
    std::int64_t contract_id = contracts.get_int("contract_id");
    // One recorded payment is enough to skip the contract, so rebuilt rows are not mixed with
    // existing ones and a second run adds none.
    auto paid = session.prepare("SELECT 1 FROM lease_payment WHERE lease_contract_id = ?");
    if (paid.bind(1, contract_id).step()) continue;
    auto start = stored_day(contracts.opt_text("start_date"));
    auto paid_through = stored_day(contracts.opt_text("paid_through"));
    if (!start || !paid_through) continue;
    double rent = contracts.opt_double("rent_monthly").value_or(0.0);
    auto insert = session.prepare(
        "INSERT INTO lease_payment (lease_contract_id, period_start, due_date, amount, paid_date, created_at) "
        "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP)");
    int inserted = 0;
    // Each period starts from the contract's own start (never from the previous period), so
    // 31 January steps to 28/29 February and back to 31 March.
    for (int k = 0; k < MAX_REBUILT_PERIODS; ++k) {
      // With a start on 15 January and a paid-through date of 20 March, k = 0, 1 and 2 give 15
      // January, 15 February and 15 March; 15 April lies past the date and ends the loop. A period
      // that starts on the paid-through date itself is included, and a date before the start gives
      // no rows.
      CivilDate period = add_months(*start, k);
      if (date::sys_days{period} > date::sys_days{*paid_through}) break;
      // SQLite rejects new bindings on a statement that has been stepped and not reset. On the
      // first pass the call has nothing to undo.
      insert.reset();
      insert.bind(1, contract_id).bind(2, iso_date(period)).bind(3, iso_date(add_days(period, RENT_GRACE_DAYS)));
      // The single paid-through date does not tell when each rent was paid, so the period's first
      // day is stored as paid_date.
      insert.bind(4, rent).bind(5, iso_date(period)).run();
      ++inserted;
    }
    rows += inserted;
    if (inserted > 0) ++done;
  }
  log()->info("portfolio db: v5 rebuilt {} rent payments for {} contracts", rows, done);
}

// ---- 6 ----

void drop_rent_paid_through(Session& session, const Clock&) {
  bool dropped = drop_column_if_present(session, "holdings", "rent_paid_through_date");
  if (!dropped) log()->info("portfolio db: v6 nothing to do (rent_paid_through_date absent)");
}

// ---- 7: liability links ----

void add_liability_links(Session& session, const Clock&) {
  add_column_if_missing(session, "liability", "linked_asset_type", "VARCHAR(20)");
  add_column_if_missing(session, "liability", "linked_asset_id", "INTEGER");
  int moved = 0;
  // Without the old column the UPDATE could not be prepared. Links already set are kept:
  // linked_holding_id 7 is copied where linked_asset_id is NULL, but a linked_asset_id of 3 stays
  // 3.
  if (column_exists(session, "liability", "linked_holding_id")) {
    moved = session.prepare(
                       "UPDATE liability SET linked_asset_type = 'holding', linked_asset_id = linked_holding_id "
                       "WHERE linked_holding_id IS NOT NULL AND linked_asset_id IS NULL")
                .run();
  }
  log()->info("portfolio db: v7 linked {} liabilities to their holding", moved);
}

// ---- 8 ----

void delete_rent_income_expenses(Session& session, const Clock&) {
  // Unlike step 2 this does not test is_active, so rows switched off there and rows still active
  // both go.
  auto remove = session.prepare("DELETE FROM expense WHERE direction = 'inflow' AND category = 'rent' AND name = ?");
  int removed = remove.bind(1, RENT_INCOME_NAME).run();
  log()->info("portfolio db: v8 deleted {} rent-income expense rows", removed);
}

// ---- 9: the former insurance feature ----

void remove_insurance(Session& session, const Clock&) {
  int removed = 0;
  // source_insurance_id is what marks the insurance rows, so they are deleted before the column is
  // dropped; afterwards they could not be told apart.
  if (column_exists(session, "expense", "source_insurance_id")) {
    removed = session.prepare("DELETE FROM expense WHERE source_insurance_id IS NOT NULL").run();
    drop_column_if_present(session, "expense", "source_insurance_id");
  }
  bool dropped = drop_table_if_present(session, "insurance");
  log()->info("portfolio db: v9 deleted {} insurance expense rows{}", removed,
              dropped ? ", dropped insurance" : "");
}

// ---- 10: the transfer ledger tables ----

void create_table_with_indexes(Session& session, const std::string& name) {
  // The definition comes from the table registry, so the table gets the columns listed there now,
  // which may include some that steps 11 and 13 add; those steps check each column first.
  const TableDefinition& definition = portfolio_table(name);
  session.exec(definition.create_sql);
  for (const auto& index : definition.index_sqls) session.exec(index);
  log()->info("portfolio db: v10 created {}", name);
}

void create_transfer_tables(Session& session, const Clock&) {
  bool any = false;
  for (const char* name : {"fx_transfer", "bot_fx_rate_cache"}) {
    if (!table_exists(session, name)) {
      create_table_with_indexes(session, name);
      any = true;
    }
  }
  if (!any) log()->info("portfolio db: v10 nothing to do (transfer tables exist)");
}

// ---- 11: lot cost columns ----

void add_transfer_cost_columns(Session& session, const Clock&) {
  if (!table_exists(session, "fx_transfer")) {
    log()->info("portfolio db: v11 nothing to do (no fx_transfer)");
    return;
  }
  int filled = 0;
  // The fill runs only when this call added the column; in a file that already had it, a NULL
  // basis is left as found. An outbound from_amount of 5000 gives a basis of 5000.
  if (add_column_if_missing(session, "fx_transfer", "cost_thb_basis", "FLOAT")) {
    filled = session.prepare(
                        "UPDATE fx_transfer SET cost_thb_basis = from_amount "
                        "WHERE event_type = 'outbound' AND cost_thb_basis IS NULL")
                 .run();
  }
  add_column_if_missing(session, "fx_transfer", "realised_gain_thb", "FLOAT");
  add_column_if_missing(session, "fx_transfer", "consumption_detail", "JSON");
  log()->info("portfolio db: v11 set the cost basis of {} outbound rows", filled);
}

// ---- 12: ledger reset ----

void reset_transfer_ledger(Session& session, const Clock&) {
  int swaps = 0, rows = 0, rates = 0;
  if (table_exists(session, "fx_transfer")) {
    // Deleting the swaps first only splits the count for the log: 2 swaps and 5 other rows are
    // reported as 2 and 5.
    swaps = session.prepare("DELETE FROM fx_transfer WHERE event_type = 'fx_swap'").run();
    rows = session.prepare("DELETE FROM fx_transfer").run();
  }
  drop_table_if_present(session, "foreign_wallet_snapshot");
  if (table_exists(session, "bot_fx_rate_cache")) rates = session.prepare("DELETE FROM bot_fx_rate_cache").run();
  log()->info("portfolio db: v12 cleared the transfer ledger ({} swap rows, {} other rows, {} cached rates)", swaps,
              rows, rates);
}

// ---- 13: inbound split columns ----

// The capital gain is kept within [0, amount] so the parts always add up to the baht
// received, whatever the recorded gain was.
int split_existing_inbound_rows(Session& session) {
  struct Inbound {
    std::int64_t id;
    double amount;
    double gain;
  };
  // Read first, then write: the rows are not changed under a running scan of their table.
  std::vector<Inbound> rows;
  // Step 11 adds realised_gain_thb where it is missing, so this query needs that step done.
  // Directly after step 12 the ledger is empty and nothing is split; there is work when rows were
  // recorded after that reset.
  auto inbound = session.prepare(
      "SELECT id, to_amount, realised_gain_thb FROM fx_transfer WHERE event_type = 'inbound' AND status = 'active'");
  while (inbound.step()) {
    rows.push_back({inbound.get_int("id"), inbound.opt_double("to_amount").value_or(0.0),
                    inbound.opt_double("realised_gain_thb").value_or(0.0)});
  }
  auto update = session.prepare(
      "UPDATE fx_transfer SET capital_gain_thb = ?, principal_thb = ?, dividend_thb = 0, "
      "classification_source = 'auto_migrated_fifo' WHERE id = ?");
  for (const auto& row : rows) {
    // An amount of 1000 with a gain of 300 splits into 300 and 700; a gain of 1500 is cut to 1000,
    // leaving a principal of 0; a gain of -200 becomes 0, leaving 1000. NULLs were read as 0
    // above. The principal is the remainder, so the two parts add up to the amount.
    double capital_gain = std::max(0.0, std::min(row.gain, std::max(row.amount, 0.0)));
    update.reset();
    update.bind(1, capital_gain).bind(2, row.amount - capital_gain).bind(3, row.id).run();
  }
  return static_cast<int>(rows.size());
}

void add_inbound_split_columns(Session& session, const Clock&) {
  if (table_exists(session, "fx_transfer")) {
    // The results are stored first because an && chain of the calls would stop at the first column
    // already present and leave the later ones unadded.
    bool principal = add_column_if_missing(session, "fx_transfer", "principal_thb", "FLOAT DEFAULT 0.0");
    bool gain = add_column_if_missing(session, "fx_transfer", "capital_gain_thb", "FLOAT DEFAULT 0.0");
    bool dividend = add_column_if_missing(session, "fx_transfer", "dividend_thb", "FLOAT DEFAULT 0.0");
    add_column_if_missing(session, "fx_transfer", "classification_source", "VARCHAR(24) DEFAULT 'user_input'");
    // Rows are split only when all three columns are new. If one was there before, it may hold
    // values already entered, which the UPDATE would overwrite.
    int split = (principal && gain && dividend) ? split_existing_inbound_rows(session) : 0;
    log()->info("portfolio db: v13 split {} inbound rows", split);
  }
  if (table_exists(session, "fx_dividend_entry")) {
    std::int64_t discarded = 0;
    {
      // Finished before the DROP: an open statement on the table would lock it.
      auto rows = session.prepare("SELECT COUNT(*) AS n FROM fx_dividend_entry");
      if (rows.step()) discarded = rows.get_int("n");
    }
    drop_table_if_present(session, "fx_dividend_entry");
    log()->info("portfolio db: v13 discarded {} fx_dividend_entry rows", discarded);
  }
}

// ---- 14 ----

// The photo register is made by this migration only, never by the create step: every
// file then holds it with this exact text and in the same place, after the indexes.
const char* const HOLDING_PHOTO_SQL =
    "CREATE TABLE holding_photo (id INTEGER PRIMARY KEY AUTOINCREMENT, holding_id INTEGER NOT NULL, "
    "filename TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

void create_photo_register(Session& session, const Clock&) {
  // HOLDING_PHOTO_SQL has no IF NOT EXISTS, so running it on a file that has the table would raise
  // an error and fail the step.
  if (table_exists(session, "holding_photo")) {
    log()->info("portfolio db: v14 nothing to do (holding_photo exists)");
    return;
  }
  session.exec(HOLDING_PHOTO_SQL);
  log()->info("portfolio db: v14 created holding_photo");
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Some steps depend on earlier ones: 1 and 3 read columns that 4 drops, 5 reads the one
// that 6 drops and works from the contracts that 3 creates, and 13 reads a column that 11 adds. A
// new step belongs at the end with the next number.
const std::vector<Migration>& migrations() {
  static const std::vector<Migration> steps = {
      {1, "expenses from legacy property cost columns", false, migrate_legacy_property_costs},
      {2, "deactivate migrated rent-income expenses", false, deactivate_rent_income_expenses},
      {3, "lease contracts for rented properties", false, create_contracts_for_rented_properties},
      {4, "deactivate broker-fee expenses, drop legacy yearly columns", true, drop_legacy_yearly_columns},
      {5, "rent payment history from the paid-through date", false, rebuild_rent_payments},
      {6, "drop rent_paid_through_date", true, drop_rent_paid_through},
      {7, "liability asset links", false, add_liability_links},
      {8, "delete rent-income expenses", true, delete_rent_income_expenses},
      {9, "remove the insurance feature", true, remove_insurance},
      {10, "transfer ledger tables", false, create_transfer_tables},
      {11, "transfer lot cost columns", false, add_transfer_cost_columns},
      {12, "reset the transfer ledger", true, reset_transfer_ledger},
      {13, "inbound split columns", false, add_inbound_split_columns},
      {14, "property photo register", false, create_photo_register},
  };
  return steps;
}

}  // namespace nuvra
