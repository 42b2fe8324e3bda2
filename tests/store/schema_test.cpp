// The shape of a new database: every table column for column (name, SQL type, not null,
// key, default), the indexes the read paths need, the uniqueness rule, and the runner's
// behaviour on a new folder and on a database that is already current.
#include <gtest/gtest.h>

#include "core/text.h"
#include "store/rows.h"
#include "store/store_fixture.h"

namespace nuvra::testing {
namespace {

// "name TYPE [NN] [PK<n>] [=default]" per column, in table order.
const std::vector<std::pair<std::string, std::vector<std::string>>> EXPECTED_TABLES = {
    {"fund_master",
     {"proj_id VARCHAR(20) NN PK1", "proj_abbr_name VARCHAR(80)", "proj_name_th TEXT", "proj_name_en TEXT",
      "fund_class_name VARCHAR(80)", "fund_status VARCHAR(20)", "comp_name_en TEXT", "comp_name_th TEXT",
      "policy_desc TEXT", "isin_code VARCHAR(20)", "last_refreshed_at DATETIME NN"}},
    {"holdings",
     {"id INTEGER NN PK1", "asset_type VARCHAR(20) NN", "symbol VARCHAR(60) NN", "display_name VARCHAR(120) NN",
      "quantity FLOAT NN", "avg_cost_native FLOAT NN", "native_ccy VARCHAR(4) NN", "proj_id VARCHAR(20)",
      "fund_class_name VARCHAR(80)", "maturity_date DATE", "coupon_rate FLOAT", "face_value FLOAT",
      "accrued_interest FLOAT NN", "coupon_frequency INTEGER", "first_coupon_date DATE", "bond_type VARCHAR(20)",
      "withholding_tax_pct FLOAT", "issue_date DATE", "issuer VARCHAR(120)", "credit_rating VARCHAR(10)",
      "gold_kind VARCHAR(12)", "interest_rate_pct FLOAT", "rent_monthly_gross FLOAT", "rent_monthly_net FLOAT",
      "is_occupied BOOLEAN", "current_price_native_override FLOAT", "occupancy_status VARCHAR(20)",
      "lease_start_date DATE", "lease_end_date DATE", "custom_fields JSON", "custom_reminders JSON", "notes TEXT",
      "is_shared BOOLEAN", "share_fields VARCHAR", "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"transactions",
     {"id INTEGER NN PK1", "holding_id INTEGER NN", "type VARCHAR(20) NN", "state VARCHAR(15) NN",
      "order_date DATE NN", "effective_date DATE", "units FLOAT", "amount_native FLOAT", "nav_used FLOAT",
      "fees_native FLOAT", "swap_pair_id VARCHAR(36)", "confirmation_no VARCHAR(60)", "notes TEXT",
      "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"price_cache",
     {"symbol VARCHAR(60) NN PK1", "price_date DATE NN PK2", "price FLOAT NN", "currency VARCHAR(4) NN",
      "source VARCHAR(20) NN", "fetched_at DATETIME NN"}},
    {"holding_snapshot",
     {"snapshot_date DATE NN PK1", "holding_id INTEGER NN PK2", "asset_type VARCHAR(20) NN", "symbol VARCHAR(60) NN",
      "quantity FLOAT NN", "price_native FLOAT", "native_ccy VARCHAR(4) NN", "fx_to_thb FLOAT NN", "mv_native FLOAT",
      "mv_thb FLOAT", "cost_total_native FLOAT NN", "cost_total_thb FLOAT NN", "avg_cost_native FLOAT NN",
      "price_source VARCHAR(20) NN", "created_at DATETIME NN"}},
    {"portfolio_snapshot",
     {"snapshot_date DATE NN PK1", "total_mv_thb FLOAT NN", "total_cost_thb FLOAT NN", "cash_thb FLOAT NN",
      "bond_thb FLOAT NN", "equity_thb FLOAT NN", "gold_thb FLOAT NN", "mf_thb FLOAT NN", "real_estate_thb FLOAT NN",
      "holdings_count INTEGER NN", "net_external_flow_thb FLOAT NN", "created_at DATETIME NN"}},
    {"dividend_cache",
     {"id INTEGER NN PK1", "proj_id VARCHAR(20) NN", "class_abbr_name VARCHAR(80)", "book_close_date DATE",
      "dividend_date DATE", "dividend_value FLOAT NN", "fetched_at DATETIME NN"}},
    {"lease_contract",
     {"id INTEGER NN PK1", "holding_id INTEGER NN", "start_date DATE NN", "end_date DATE", "rent_monthly FLOAT NN",
      "broker_fee FLOAT", "tenant_note TEXT", "agent_note TEXT", "ended_early BOOLEAN NN", "ended_date DATE",
      "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"lease_payment",
     {"id INTEGER NN PK1", "lease_contract_id INTEGER NN", "period_start DATE NN", "due_date DATE NN",
      "amount FLOAT NN", "paid_date DATE NN", "created_at DATETIME NN"}},
    {"receivable",
     {"id INTEGER NN PK1", "name VARCHAR(120) NN", "source VARCHAR(120)", "amount FLOAT", "anchor_day INTEGER NN",
      "grace_days INTEGER NN", "last_paid_period_start DATE", "notes TEXT", "is_active BOOLEAN NN",
      "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"reminder",
     {"id INTEGER NN PK1", "title VARCHAR(160) NN", "note TEXT", "next_reminder_date DATE NN",
      "repeat_interval_days INTEGER", "last_done_date DATE", "is_active BOOLEAN NN", "created_at DATETIME NN",
      "updated_at DATETIME NN"}},
    {"business_income",
     {"id INTEGER NN PK1", "name VARCHAR(120) NN", "category VARCHAR(60)", "notes TEXT", "is_active BOOLEAN NN",
      "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"business_income_entry",
     {"id INTEGER NN PK1", "business_id INTEGER NN", "period DATE NN", "amount FLOAT NN", "notes TEXT",
      "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"liability",
     {"id INTEGER NN PK1", "name VARCHAR(120) NN", "kind VARCHAR(20) NN", "outstanding_thb FLOAT NN",
      "interest_rate_pct FLOAT", "monthly_payment FLOAT", "due_day INTEGER", "payoff_date DATE", "notes TEXT",
      "is_active BOOLEAN NN", "created_at DATETIME NN", "updated_at DATETIME NN", "linked_asset_type VARCHAR(20)",
      "linked_asset_id INTEGER"}},
    {"custom_asset",
     {"id INTEGER NN PK1", "ext_id VARCHAR(32) NN", "name VARCHAR(120) NN", "value_thb FLOAT NN",
      "income_monthly FLOAT", "notes TEXT", "custom_fields JSON", "linked_type VARCHAR(20)", "linked_id INTEGER",
      "include_in_networth BOOLEAN", "custom_reminders JSON", "is_active BOOLEAN NN", "created_at DATETIME NN",
      "updated_at DATETIME NN"}},
    {"expense",
     {"id INTEGER NN PK1", "name VARCHAR(120) NN", "category VARCHAR(40) NN", "kind VARCHAR(20) NN",
      "amount FLOAT NN", "due_day INTEGER", "next_due DATE", "service_rounds INTEGER",
      "service_interval_days INTEGER", "notes TEXT", "linked_type VARCHAR(20)", "linked_id INTEGER",
      "every_months INTEGER", "notify BOOLEAN", "record_as_expense BOOLEAN", "direction VARCHAR(10)",
      "is_active BOOLEAN NN", "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"fx_transfer",
     {"id INTEGER NN PK1", "event_type VARCHAR(16) NN", "event_date DATE NN", "platform VARCHAR(60) NN",
      "from_currency VARCHAR(3) NN", "from_amount FLOAT NN", "to_currency VARCHAR(3) NN", "to_amount FLOAT NN",
      "effective_rate FLOAT NN", "bot_rate FLOAT", "bot_rate_source VARCHAR(20) NN",
      "is_post_2024_income BOOLEAN NN", "fees_native FLOAT NN", "fees_currency VARCHAR(3)",
      "reference_no VARCHAR(120)", "notes TEXT", "remaining_native FLOAT", "cost_thb_basis FLOAT",
      "realised_gain_thb FLOAT", "consumption_detail JSON", "principal_thb FLOAT NN", "capital_gain_thb FLOAT NN",
      "dividend_thb FLOAT NN", "classification_source VARCHAR(24) NN", "status VARCHAR(10) NN",
      "voided_at DATETIME", "voided_reason TEXT", "created_at DATETIME NN", "updated_at DATETIME NN"}},
    {"bot_fx_rate_cache",
     {"rate_date DATE NN PK1", "currency VARCHAR(3) NN PK2", "mid_rate FLOAT NN", "fetched_at DATETIME NN"}},
    {"holding_photo",
     {"id INTEGER PK1", "holding_id INTEGER NN", "filename TEXT NN", "sort_order INTEGER NN =0",
      "created_at TIMESTAMP =CURRENT_TIMESTAMP"}},
};

std::vector<std::string> actual_columns(Session& session, const std::string& table) {
  std::vector<std::string> columns;
  auto info = session.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  info.bind(1, table);
  while (info.step()) {
    std::string column = info.get_text("name") + " " + info.get_text("type");
    if (info.get_int("notnull")) column += " NN";
    if (info.get_int("pk")) column += " PK" + std::to_string(info.get_int("pk"));
    if (!info.is_null("dflt_value")) column += " =" + info.get_text("dflt_value");
    columns.push_back(column);
  }
  return columns;
}

std::vector<std::string> user_tables(Session& session) {
  std::vector<std::string> names;
  auto tables = session.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (tables.step()) names.push_back(tables.get_text("name"));
  return names;
}

TEST_F(StoreTest, NewDatabaseMatchesTheTablesColumnForColumn) {
  InitReport report = init();
  EXPECT_EQ(report.from_version, 0);
  EXPECT_EQ(report.to_version, SCHEMA_VERSION);
  Session session = db().session();

  std::vector<std::string> expected_names = {"schema_version"};
  for (const auto& [table, columns] : EXPECTED_TABLES) {
    SCOPED_TRACE(table);
    EXPECT_EQ(actual_columns(session, table), columns);
    expected_names.push_back(table);
  }
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(user_tables(session), expected_names);
  EXPECT_EQ(actual_columns(session, "schema_version"),
            (std::vector<std::string>{"id INTEGER PK1", "version INTEGER NN"}));
}

// Everything init_db could change: the schema objects and the version row.
std::vector<std::string> schema_and_version(Session& session) {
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

TEST_F(StoreTest, AFreshDatabaseOpensAtTheCurrentVersionAndASecondInitChangesNothing) {
  InitReport first = init();
  EXPECT_EQ(first.from_version, 0);
  EXPECT_EQ(first.to_version, SCHEMA_VERSION);
  ASSERT_TRUE(
      starts_with(first.premigration_copy, "premigrate-portfolio-v0-to-v" + std::to_string(SCHEMA_VERSION) + "-"))
      << first.premigration_copy;
  EXPECT_TRUE(std::filesystem::exists(history_dir() / first.premigration_copy));
  EXPECT_EQ(count("SELECT version FROM schema_version WHERE id = 1"), SCHEMA_VERSION);
  std::vector<std::string> before;
  {
    Session session = db().session();
    before = schema_and_version(session);
  }

  clock().advance(std::chrono::seconds(5));
  InitReport second = init();
  EXPECT_EQ(second.from_version, SCHEMA_VERSION);
  EXPECT_EQ(second.to_version, SCHEMA_VERSION);
  EXPECT_TRUE(second.premigration_copy.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(history_dir()), {}), 1);
  Session session = db().session();
  EXPECT_EQ(schema_and_version(session), before);
}

TEST_F(StoreTest, ReadPathIndexesExist) {
  init();
  Session session = db().session();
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
  EXPECT_TRUE(indexed("holding_snapshot", "snapshot_date"));
  EXPECT_TRUE(indexed("transactions", "holding_id"));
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
  again.id = 0;
  EXPECT_THROW(session.write([&] { insert_row(session, again, clock()); }), DatabaseError);
  again.period = date::year{2026} / 5 / 1;
  session.write([&] { insert_row(session, again, clock()); });

  session.write([&] { delete_row(session, stream); });
  EXPECT_EQ(count("SELECT COUNT(*) FROM business_income_entry"), 0);
}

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
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_transfer WHERE bot_rate_source = 'user_manual' AND status = 'active' "
                  "AND classification_source = 'user_input' AND is_post_2024_income = 1 AND principal_thb = 0"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense WHERE notify = 1 AND record_as_expense = 1 AND "
                  "direction = 'outflow' AND category = 'other' AND kind = 'recurring' AND is_active = 1"),
            1);
  EXPECT_EQ(count("SELECT include_in_networth FROM custom_asset"), 1);
}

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
  EXPECT_EQ(rows[0].fetched_at, clock().now());
}

}  // namespace
}  // namespace nuvra::testing
