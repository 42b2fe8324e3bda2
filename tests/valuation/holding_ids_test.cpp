// A new holding never takes the id of a deleted one, nor one that snapshots or trades
// still refer to, so it cannot inherit another holding's history.
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

class HoldingIds : public PortfolioTest {
 protected:
  std::int64_t cash(const std::string& symbol) {
    return create({{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol}, {"quantity", 1}});
  }
};

TEST_F(HoldingIds, DeletedAndReferencedIdsAreNeverHandedOutAgain) {
  EXPECT_EQ(cash("A"), 1);
  EXPECT_EQ(cash("B"), 2);
  ASSERT_EQ(test->del("/api/portfolio/holdings/2")->status, 204);
  EXPECT_EQ(cash("C"), 3);  // not 2
  ASSERT_EQ(test->del("/api/portfolio/holdings/3")->status, 204);
  ASSERT_EQ(test->del("/api/portfolio/holdings/1")->status, 204);
  EXPECT_EQ(cash("D"), 4);  // with the table empty, still above every id used

  {
    Session session = app().db().session();
    session.exec(
        "INSERT INTO holding_snapshot (snapshot_date, holding_id, asset_type, symbol, quantity, price_native, native_ccy, "
        "fx_to_thb, mv_native, mv_thb, cost_total_native, cost_total_thb, avg_cost_native, price_source, created_at) VALUES "
        "('2026-05-20', 40, 'cash', 'OLD', 1, 1, 'THB', 1, 1, 1, 0, 0, 0, 'identity', '2026-05-20 00:00:00')");
  }
  EXPECT_EQ(cash("E"), 41);
}

}  // namespace
}  // namespace nuvra::testing
