// Deleting a holding through its service: what each owner's hook takes with it, what stays
// (the snapshots, the rows of other holdings), and a hook that throws undoing the whole delete.
#include <atomic>

#include "core/dates.h"
#include "valuation/holding_lifecycle.h"
#include "valuation/holdings.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

// A hook of the test binary only, after every owner's: when armed it records what the
// delete's write unit looks like at its turn, then throws.
std::atomic<bool> fail_deletes{false};
std::int64_t seen_trades = -1;
std::int64_t seen_holdings = -1;

std::int64_t count_in(Session& session, const std::string& sql, std::int64_t holding_id) {
  auto statement = session.prepare(sql);
  statement.bind(1, holding_id);
  statement.step();
  return statement.get_int("n");
}

const HoldingDeletedRegistration failing_hook{
    {1000, "test: fails when armed", [](App&, Session& session, std::int64_t holding_id) {
       if (!fail_deletes) return;
       seen_trades = count_in(session, "SELECT COUNT(*) AS n FROM transactions WHERE holding_id = ?", holding_id);
       seen_holdings = count_in(session, "SELECT COUNT(*) AS n FROM holdings WHERE id = ?", holding_id);
       throw std::runtime_error("hook failed");
     }}};

// Each row that hangs on a holding: how many of the deleted holding's are left after the
// delete, and how many of the other holding's (always all of them).
struct Dependent {
  std::string label;
  std::string count_sql;  // "... AS n ... ?" with the holding id as its one parameter
  std::int64_t left_of_deleted;
  std::int64_t left_of_other;
};

const std::vector<Dependent> DEPENDENTS = {
    {"trades", "SELECT COUNT(*) AS n FROM transactions WHERE holding_id = ?", 0, 2},
    {"leases", "SELECT COUNT(*) AS n FROM lease_contract WHERE holding_id = ?", 0, 1},
    {"payments",
     "SELECT COUNT(*) AS n FROM lease_payment WHERE lease_contract_id IN "
     "(SELECT id FROM lease_contract WHERE holding_id = ?)",
     0, 1},
    {"expense links", "SELECT COUNT(*) AS n FROM expense WHERE linked_type = 'holding' AND linked_id = ?", 0, 1},
    {"custom-asset links", "SELECT COUNT(*) AS n FROM custom_asset WHERE linked_type = 'holding' AND linked_id = ?",
     0, 1},
    {"snapshots", "SELECT COUNT(*) AS n FROM holding_snapshot WHERE holding_id = ?", 1, 1},
};

class HoldingLifecycle : public PortfolioTest {
 protected:
  std::int64_t property = 0;
  std::int64_t other = 0;

  void SetUp() override {
    property = create({{"asset_type", "real_estate"}, {"display_name", "Condo"}, {"quantity", 1}});
    other = create({{"asset_type", "real_estate"}, {"display_name", "House"}, {"quantity", 1}});
    Session session = app().db().session();
    for (std::int64_t id : {property, other}) {
      std::string holding = std::to_string(id);
      session.exec(
          "INSERT INTO transactions (holding_id, type, state, order_date, created_at, updated_at) VALUES "
          "(" + holding + ", 'buy', 'executed', '2026-05-01', '2026-05-01 00:00:00', '2026-05-01 00:00:00'),"
          "(" + holding + ", 'buy', 'ordered', '2026-05-02', '2026-05-02 00:00:00', '2026-05-02 00:00:00');"
          "INSERT INTO lease_contract (holding_id, start_date, rent_monthly, ended_early, created_at, updated_at) VALUES "
          "(" + holding + ", '2026-01-01', 15000, 0, '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
          "INSERT INTO lease_payment (lease_contract_id, period_start, due_date, amount, paid_date, created_at) VALUES "
          "(last_insert_rowid(), '2026-01-01', '2026-01-06', 15000, '2026-01-02', '2026-01-02 00:00:00');"
          "INSERT INTO expense (name, category, kind, amount, linked_type, linked_id, is_active, created_at, updated_at) "
          "VALUES ('fee', 'property_cost', 'recurring', 2000, 'holding', " + holding +
          ", 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
          "INSERT INTO custom_asset (ext_id, name, value_thb, linked_type, linked_id, is_active, created_at, updated_at) "
          "VALUES ('vehicle', 'car', 1, 'holding', " + holding + ", 1, '2026-01-01 00:00:00', '2026-01-01 00:00:00');"
          "INSERT INTO holding_snapshot (snapshot_date, holding_id, asset_type, symbol, quantity, native_ccy, "
          "fx_to_thb, cost_total_native, cost_total_thb, avg_cost_native, price_source, created_at) VALUES "
          "('2026-05-20', " + holding + ", 'real_estate', 'RE-" + holding +
          "', 1, 'THB', 1, 0, 0, 0, 'manual', '2026-05-20 00:00:00')");
    }
  }

  void TearDown() override { fail_deletes = false; }

  std::int64_t count(const std::string& sql, std::int64_t holding_id) {
    Session session = app().db().session();
    return count_in(session, sql, holding_id);
  }
};

TEST_F(HoldingLifecycle, DeletingAHoldingTakesItsOwnRowsAndKeepsItsSnapshots) {
  {
    Session session = app().db().session();
    delete_holding(app(), session, property);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM holdings WHERE id = ?", property), 0);
  for (const auto& dependent : DEPENDENTS) {
    SCOPED_TRACE(dependent.label);
    EXPECT_EQ(count(dependent.count_sql, property), dependent.left_of_deleted);
    EXPECT_EQ(count(dependent.count_sql, other), dependent.left_of_other);
  }
  // The unlinked rows stay, stamped with the time of the delete.
  std::string now = db_timestamp(app().clock().now());
  for (const char* table : {"expense", "custom_asset"}) {
    SCOPED_TRACE(table);
    Session session = app().db().session();
    auto statement = session.prepare(std::string("SELECT COUNT(*) AS n FROM ") + table +
                                     " WHERE linked_type IS NULL AND linked_id IS NULL AND updated_at = ?");
    statement.bind(1, now);
    statement.step();
    EXPECT_EQ(statement.get_int("n"), 1);
  }
}

TEST_F(HoldingLifecycle, AHookThatThrowsRollsTheWholeDeleteBack) {
  fail_deletes = true;
  {
    Session session = app().db().session();
    EXPECT_THROW(delete_holding(app(), session, property), std::runtime_error);
  }
  // The failing hook ran inside the unit, after the trades had gone and before the holding.
  EXPECT_EQ(seen_trades, 0);
  EXPECT_EQ(seen_holdings, 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM holdings WHERE id = ?", property), 1);
  for (const auto& dependent : DEPENDENTS) {
    SCOPED_TRACE(dependent.label);
    EXPECT_EQ(count(dependent.count_sql, property), dependent.left_of_other);
  }
}

}  // namespace
}  // namespace nuvra::testing
