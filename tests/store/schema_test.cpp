// The shape of a new database: every registered table against its row type, the create
// order, the indexes the read paths need, the uniqueness rule, and the runner's behaviour
// on a new folder and on a database that is already current.
#include <gtest/gtest.h>

#include "core/text.h"
#include "foreign/rows.h"
#include "ledgers/rows.h"
#include "property/rows.h"
#include "providers/rows.h"
#include "store/store_fixture.h"

namespace nuvra::testing {
namespace {

// One column as SQLite itself reports it, to be held against the row type's field at the same
// position.
struct CreatedColumn {
  std::string name;
  std::string type;
  bool not_null = false;
};

std::vector<CreatedColumn> created_columns(Session& session, const std::string& table) {
  std::vector<CreatedColumn> columns;
  auto info = session.prepare("SELECT name, type, \"notnull\" AS not_null FROM pragma_table_info(?)");
  info.bind(1, table);
  while (info.step()) columns.push_back({info.get_text("name"), info.get_text("type"), info.get_int("not_null") != 0});
  return columns;
}

// The row field form a declared SQL type is read into.
std::string kind_of(const std::string& sql_type) {
  // Types are compared exactly except VARCHAR, which is matched by its beginning so that a length
  // is ignored: VARCHAR(20) gives "text". A type not listed returns a phrase that equals no field
  // kind, so the comparison fails and names the type.
  if (sql_type == "INTEGER") return "integer";
  if (sql_type == "FLOAT") return "number";
  if (sql_type == "TEXT" || starts_with(sql_type, "VARCHAR")) return "text";
  if (sql_type == "BOOLEAN") return "boolean";
  if (sql_type == "DATE") return "date";
  if (sql_type == "DATETIME") return "datetime";
  if (sql_type == "JSON") return "json";
  return "unknown type " + sql_type;
}

std::vector<std::string> user_tables(Session& session) {
  std::vector<std::string> names;
  // The LIKE pattern leaves out SQLite's own tables, such as sqlite_sequence. Names come back in
  // byte order, the same order std::sort gives the expected list.
  auto tables = session.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (tables.step()) names.push_back(tables.get_text("name"));
  return names;
}

// Every registered table of a new file against its row type: the same columns in the same
// order (plus the ones the registration names as unmapped), each read into the field form
// of its SQL type, and optional exactly where the column takes null.
TEST_F(StoreTest, EveryRegisteredRowTypeMatchesItsCreatedTable) {
  InitReport report = init();
  EXPECT_EQ(report.from_version, 0);
  EXPECT_EQ(report.to_version, SCHEMA_VERSION);
  Session session = db().session();

  // With an empty registry the loop below would run no checks at all, so that case has to fail
  // here.
  ASSERT_FALSE(portfolio_tables().empty());
  // Made outside the registry: the version row and the photo register (its migration's own text).
  std::vector<std::string> expected_names = {"holding_photo", "schema_version"};
  for (const auto& table : portfolio_tables()) {
    SCOPED_TRACE(table.name);
    expected_names.push_back(table.name);
    ASSERT_NE(table.row_fields, nullptr);
    const std::vector<RowField>& fields = table.row_fields();
    std::vector<CreatedColumn> created = created_columns(session, table.name);

    std::vector<std::string> expected_columns, created_names;
    for (const auto& field : fields) expected_columns.push_back(field.name);
    // Unmapped columns are appended after the mapped ones, so a table must declare them last. One
    // declared in the middle fails the comparison even if all the names are right.
    expected_columns.insert(expected_columns.end(), table.unmapped_columns.begin(), table.unmapped_columns.end());
    for (const auto& column : created) created_names.push_back(column.name);
    // This has to be an ASSERT: the next loop uses the same index for fields and created, which is
    // valid only once the names and their order are known to agree.
    ASSERT_EQ(created_names, expected_columns);

    for (std::size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(fields[i].name);
      EXPECT_EQ(kind_of(created[i].type), fields[i].kind) << created[i].type;
      // Checked in both directions: a nullable column needs an optional field, and a NOT NULL
      // column must not have one.
      EXPECT_EQ(created[i].not_null, !fields[i].nullable);
    }
  }
  std::sort(expected_names.begin(), expected_names.end());
  // Comparing the whole list also finds a table that exists in the file but is neither registered
  // nor named above.
  EXPECT_EQ(user_tables(session), expected_names);
}

// In a new file sqlite_master gets its rows as objects are created, so ordering by rowid gives the
// order of creation.
TEST_F(StoreTest, TheRegistryCreatesTablesInTheirRegisteredOrder) {
  init();
  Session session = db().session();
  std::vector<std::string> created;
  auto tables = session.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  while (tables.step()) created.push_back(tables.get_text("name"));
  std::vector<std::string> registered;
  for (const auto& table : portfolio_tables()) registered.push_back(table.name);
  // Guards the resize below, which would pad a shorter list with empty names.
  ASSERT_GE(created.size(), registered.size());
  // Cuts off what was created after the registered tables. Tables made outside the registry must
  // therefore come later; one made earlier would shift the list and fail the comparison.
  created.resize(registered.size());
  EXPECT_EQ(created, registered);
}

// Everything init_db could change: the schema objects and the version row.
std::vector<std::string> schema_and_version(Session& session) {
  // SQLite keeps a null sql text for the indexes it makes by itself for UNIQUE and PRIMARY KEY, so
  // COALESCE turns it into an empty string. Both queries are ordered, so two calls on an unchanged
  // file give equal lists.
  std::vector<std::string> lines;
  auto objects = session.prepare("SELECT type, name, COALESCE(sql, '') AS sql FROM sqlite_master ORDER BY type, name");
  while (objects.step())
    lines.push_back(objects.get_text("type") + " " + objects.get_text("name") + ": " + objects.get_text("sql"));
  auto version = session.prepare("SELECT id, version FROM schema_version ORDER BY id");
  while (version.step())
    lines.push_back("version " + std::to_string(version.get_int("id")) + ": " +
                    std::to_string(version.get_int("version")));
  return lines;
}

// A new file holds nothing worth copying, so the first init must report no copy, and the second
// has no version step to take. Both the report and the history folder are checked, since either
// alone could be wrong.
TEST_F(StoreTest, NewFileIsStampedWithoutACopyAndASecondInitChangesNothing) {
  InitReport first = init();
  EXPECT_EQ(first.from_version, 0);
  EXPECT_EQ(first.to_version, SCHEMA_VERSION);
  EXPECT_TRUE(first.premigration_copy.empty()) << first.premigration_copy;
  EXPECT_EQ(count("SELECT version FROM schema_version WHERE id = 1"), SCHEMA_VERSION);
  std::error_code error;
  // With an error_code the iterator becomes the end iterator if the folder does not exist. The
  // distance is then 0, so a missing folder and an empty one both pass.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(history_dir(), error), {}), 0);
  std::vector<std::string> before;
  {
    // The inner block ends this session before init() runs again on the same database.
    Session session = db().session();
    before = schema_and_version(session);
  }

  clock().advance(std::chrono::seconds(5));
  InitReport second = init();
  EXPECT_EQ(second.from_version, SCHEMA_VERSION);
  EXPECT_EQ(second.to_version, SCHEMA_VERSION);
  EXPECT_TRUE(second.premigration_copy.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(history_dir(), error), {}), 0);
  Session session = db().session();
  EXPECT_EQ(schema_and_version(session), before);
}

TEST_F(StoreTest, ReadPathIndexesExist) {
  init();
  Session session = db().session();
  // Returns true if some index of the table has exactly these columns in this order. The names are
  // joined by commas in seqno order, so an index on holding_id,type gives "holding_id,type" and
  // does not count as one on "holding_id".
  auto indexed = [&](const std::string& table, const std::string& columns) {
    auto lists = session.prepare("SELECT name FROM pragma_index_list(?)");
    lists.bind(1, table);
    while (lists.step()) {
      std::string index = lists.get_text("name");
      std::string found;
      auto info = session.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
      info.bind(1, index);
      while (info.step()) {
        if (!found.empty()) found += ',';
        found += info.get_text("name");
      }
      if (found == columns) return true;
    }
    return false;
  };
  EXPECT_TRUE(indexed("holding_snapshot", "holding_id,snapshot_date"));
  // Needed beside the pair above: an index that leads with holding_id does not let SQLite seek by
  // date alone.
  EXPECT_TRUE(indexed("holding_snapshot", "snapshot_date"));
  EXPECT_TRUE(indexed("transactions", "holding_id"));
  EXPECT_TRUE(indexed("transactions", "holding_id,type"));
  EXPECT_TRUE(indexed("transactions", "swap_pair_id"));
  EXPECT_TRUE(indexed("holdings", "symbol"));
  EXPECT_TRUE(indexed("fx_transfer", "status"));
  EXPECT_TRUE(indexed("lease_payment", "lease_contract_id,period_start"));
  EXPECT_TRUE(indexed("business_income_entry", "business_id,period"));  // uq_biz_period
  EXPECT_TRUE(indexed("reminder", "next_reminder_date"));
}

TEST_F(StoreTest, OneBusinessIncomeEntryPerStreamAndMonthAndEntriesGoWithTheStream) {
  init();
  Session session = db().session();
  BusinessIncome stream;
  stream.name = "ร้านออนไลน์";
  session.write([&] { insert_row(session, stream, clock()); });
  BusinessIncomeEntry entry;
  entry.business_id = stream.id;
  entry.period = date::year{2026} / 4 / 1;
  entry.amount = 1200;
  session.write([&] { insert_row(session, entry, clock()); });
  BusinessIncomeEntry again = entry;
  // Clears the key copied from entry, so the row is a new one and repeats only the stream and the
  // month.
  again.id = 0;
  EXPECT_THROW(session.write([&] { insert_row(session, again, clock()); }), DatabaseError);
  // The same stream in the next month must be accepted, which shows that the rule is on the pair
  // and not on the stream alone.
  again.period = date::year{2026} / 5 / 1;
  session.write([&] { insert_row(session, again, clock()); });

  // Two entries, April and May, exist at this point. The test deletes only the stream, so both
  // must go with it.
  session.write([&] { delete_row(session, stream); });
  EXPECT_EQ(count("SELECT COUNT(*) FROM business_income_entry"), 0);
}

// Each row sets only a few fields, and the checks look at the ones left alone. The lease is given
// no end_date, which must come back as null and not as some far date.
TEST_F(StoreTest, OpenEndedLeaseAndSideLedgerDefaults) {
  init();
  Session session = db().session();
  LeaseContract lease;
  lease.holding_id = 3;
  lease.start_date = date::year{2026} / 1 / 31;
  Receivable receivable;
  receivable.name = "ค่าบริหาร";
  receivable.anchor_day = 25;
  FxTransfer transfer;
  transfer.event_type = "outbound";
  transfer.event_date = date::year{2026} / 5 / 1;
  transfer.platform = "IBKR";
  transfer.from_currency = "THB";
  transfer.to_currency = "USD";
  Expense expense;
  expense.name = "ค่าน้ำ";
  CustomAsset asset;
  asset.ext_id = "vehicle";
  asset.name = "รถ";
  session.write([&] {
    insert_row(session, lease, clock());
    insert_row(session, receivable, clock());
    insert_row(session, transfer, clock());
    insert_row(session, expense, clock());
    insert_row(session, asset, clock());
  });
  auto stored = find_row<LeaseContract>(session, lease.id);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->end_date.has_value());
  EXPECT_FALSE(stored->ended_early);
  EXPECT_EQ(count("SELECT grace_days FROM receivable"), 5);
  // One count checks all the defaults together: the single row is counted only if every condition
  // holds, so one wrong default gives 0 instead of 1. Run the conditions singly to find which one
  // failed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_transfer WHERE bot_rate_source = 'user_manual' AND status = 'active' "
                  "AND classification_source = 'user_input' AND is_post_2024_income = 1 AND principal_thb = 0"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense WHERE notify = 1 AND record_as_expense = 1 AND "
                  "direction = 'outflow' AND category = 'other' AND kind = 'recurring' AND is_active = 1"),
            1);
  EXPECT_EQ(count("SELECT include_in_networth FROM custom_asset"), 1);
}

// The second write differs from the first only in price, so it meets the existing key and has to
// replace 190.5 with 191.25. A plain insert would either fail or leave two rows.
TEST_F(StoreTest, CompositeKeyRowsUpsert) {
  init();
  Session session = db().session();
  PriceCache price;
  price.symbol = "AAPL";
  price.price_date = date::year{2026} / 5 / 20;
  price.price = 190.5;
  price.currency = "USD";
  price.source = "yahoo";
  session.write([&] { upsert_row(session, price, clock()); });
  price.price = 191.25;
  session.write([&] { upsert_row(session, price, clock()); });
  auto rows = select_rows<PriceCache>(session);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].price, 191.25);
  // The clock does not move between the two writes, so this shows that the time comes from the
  // clock, not that the second write renewed it.
  EXPECT_EQ(rows[0].fetched_at, clock().now());
}

}  // namespace
}  // namespace nuvra::testing
