// Row types: every column round-trips by name, the program defaults are written and time
// stamps come from the clock.
#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "store/store_fixture.h"
#include "valuation/rows.h"

namespace nuvra::testing {
namespace {

using namespace std::chrono_literals;

// Each test body starts on a new file that init() has already brought to the current schema, which
// the base fixture alone does not do. The clock stands still at 2026-05-21 02:30 until a test
// advances it.
class RowsTest : public StoreTest {
 protected:
  void SetUp() override { init(); }
};

CivilDate day(int y, unsigned m, unsigned d) { return date::year{y} / m / d; }

// The holding sets three fields and nothing else. insert_row writes the new key back into the
// struct, which is why holding.id can be used in the query that follows.
TEST_F(RowsTest, HoldingWithOnlyRequiredFieldsGetsEveryProgramDefault) {
  Session session = db().session();
  Holding holding;
  holding.asset_type = "cash";
  holding.symbol = "CASH-1";
  holding.display_name = "เงินสด";
  session.write([&] { insert_row(session, holding, clock()); });
  ASSERT_GT(holding.id, 0);

  // Reads the columns with plain SQL rather than through find_holding, so a default that the row
  // type might supply on reading cannot hide a column that was stored wrongly.
  auto raw = session.prepare(
      "SELECT quantity, avg_cost_native, native_ccy, accrued_interest, is_occupied, is_shared, created_at, updated_at "
      "FROM holdings WHERE id = ?");
  raw.bind(1, holding.id);
  ASSERT_TRUE(raw.step());
  // Checked apart from the value, so that 0.0 has to be a stored number and not a missing one.
  EXPECT_FALSE(raw.is_null("quantity"));
  EXPECT_EQ(raw.get_double("quantity"), 0.0);
  EXPECT_EQ(raw.get_double("avg_cost_native"), 0.0);
  EXPECT_EQ(raw.get_text("native_ccy"), "THB");
  EXPECT_FALSE(raw.is_null("accrued_interest"));
  EXPECT_EQ(raw.get_int("is_occupied"), 1);
  EXPECT_EQ(raw.get_int("is_shared"), 0);
  // The fixture's clock begins at midnight plus two hours and thirty minutes, hence 02:30:00. The
  // text carries six fraction digits even when they are all zero.
  EXPECT_EQ(raw.get_text("created_at"), "2026-05-21 02:30:00.000000");
  EXPECT_EQ(raw.get_text("updated_at"), "2026-05-21 02:30:00.000000");
}

TEST_F(RowsTest, HoldingRoundTripsEveryColumnAndUpdateStampsUpdatedAt) {
  Session session = db().session();
  Holding holding;
  holding.asset_type = "thai_bond";
  holding.symbol = "LB29DA";
  holding.display_name = "พันธบัตร";
  holding.quantity = 100;
  holding.avg_cost_native = 1000.5;
  holding.maturity_date = day(2029, 12, 17);
  holding.coupon_frequency = 2;
  holding.custom_fields = Json{{"สาขา", "สีลม"}};
  holding.custom_reminders = Json{{"ต่ออายุ", {{"date", "2026-06-01"}}}};
  // An untouched is_occupied is stored as 1, as the test above shows. Clearing it here proves that
  // an explicit null is kept and not replaced by that default.
  holding.is_occupied = std::nullopt;
  holding.notes = "note";
  session.write([&] { insert_row(session, holding, clock()); });

  auto loaded = find_holding(session, holding.id);
  ASSERT_TRUE(loaded);
  // The comparison covers the key and time stamps too, so insert_row must have put the id and the
  // clock's time into the caller's struct as well as into the file.
  EXPECT_EQ(row_json(*loaded), row_json(holding));
  EXPECT_FALSE(loaded->is_occupied.has_value());
  EXPECT_FALSE(loaded->coupon_rate.has_value());

  // Without this step created_at and updated_at would be equal after the update, and the last two
  // checks could not tell which of them was stamped.
  clock().advance(90s);
  loaded->notes = std::nullopt;
  loaded->quantity = 50;
  session.write([&] { EXPECT_EQ(update_row(session, *loaded, clock()), 1); });
  auto updated = find_holding(session, holding.id);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->quantity, 50);
  EXPECT_FALSE(updated->notes.has_value());
  EXPECT_EQ(updated->created_at, holding.created_at);
  EXPECT_EQ(updated->updated_at, holding.created_at + 90s);
}

TEST_F(RowsTest, DatetimeWithoutFractionReadsAsTheSameMoment) {
  // Raw SQL is used to store one moment in two text forms, with and without the fraction. Both
  // must parse to the same value, and the JSON form then has a T between date and time and no zero
  // fraction.
  exec("INSERT INTO holdings (asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy, "
       "accrued_interest, created_at, updated_at) VALUES ('cash','C','c',1,1,'THB',0,"
       "'2024-03-01 10:20:30','2024-03-01 10:20:30.000000')");
  Session session = db().session();
  auto rows = list_holding_rows(session);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].created_at, rows[0].updated_at);
  EXPECT_EQ(row_json(rows[0])["created_at"], "2024-03-01T10:20:30");
}

// Deleting a holding (with its trades, leases and links) is the valuation's delete service:
// tests/valuation/holding_lifecycle_test.cpp.
TEST_F(RowsTest, AHoldingsTradesReadOldestFirstWithTheirDefaults) {
  Session session = db().session();
  Holding holding;
  holding.asset_type = "thai_equity";
  holding.symbol = "AOT.BK";
  holding.display_name = "AOT";
  // Copied before either insert, while the id is still 0, so each holding gets its own key. Both
  // keep the symbol AOT.BK, which the table therefore has to allow twice.
  Holding other = holding;
  session.write([&] {
    insert_row(session, holding, clock());
    insert_row(session, other, clock());
    // The trades go in as 3 May, then 1 May, so insertion order is the reverse of date order. The
    // other holding's trade on 2 May falls between them and would show up if the filter by owner
    // failed.
    for (auto [owner, day_of_month] : {std::pair{holding.id, 3u}, std::pair{holding.id, 1u}, std::pair{other.id, 2u}}) {
      Transaction trade;
      trade.holding_id = owner;
      trade.type = "buy";
      trade.order_date = day(2026, 5, day_of_month);
      insert_row(session, trade, clock());
    }
  });
  auto trades = holding_transactions(session, holding.id);
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0].order_date, day(2026, 5, 1));
  EXPECT_EQ(trades[1].order_date, day(2026, 5, 3));
  EXPECT_EQ(trades[0].state, "executed");
  EXPECT_EQ(trades[0].fees_native, 0.0);
  EXPECT_EQ(holding_transactions(session, other.id).size(), 1u);
}

TEST_F(RowsTest, SwapTradesShareTheirPairId) {
  Session session = db().session();
  // No holding is inserted in this test, so the trades have to be accepted with a holding_id that
  // matches no row.
  session.write([&] {
    for (const char* type : {"swap_out", "swap_in"}) {
      Transaction trade;
      trade.holding_id = 1;
      trade.type = type;
      trade.order_date = day(2026, 5, 2);
      trade.swap_pair_id = "0b6c8a4e-5f0e-4a55-9b0e-6a7f1c2d3e4f";
      insert_row(session, trade, clock());
    }
  });
  auto pair = select_rows<Transaction>(session, "WHERE swap_pair_id = ? ORDER BY id",
                                       std::string("0b6c8a4e-5f0e-4a55-9b0e-6a7f1c2d3e4f"));
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].type, "swap_out");
  EXPECT_EQ(pair[1].type, "swap_in");
}

TEST_F(RowsTest, ApplyJsonSetsNamedColumnsAndClearsNulls) {
  Holding holding;
  holding.notes = "old";
  holding.quantity = 3;
  // The keys show the different rules: null clears the optional notes, 7 replaces 3, the date text
  // is parsed, and id and created_at are passed over without an error.
  apply_json(holding, Json{{"notes", nullptr}, {"quantity", 7}, {"maturity_date", "2030-01-31"}, {"payment_date", 1},
                           {"id", 99}, {"created_at", "2020-01-01 00:00:00"}});
  EXPECT_FALSE(holding.notes.has_value());
  EXPECT_EQ(holding.quantity, 7.0);
  EXPECT_EQ(holding.maturity_date, day(2030, 1, 31));
  EXPECT_EQ(holding.id, 0);  // keys and time stamps are the program's
  EXPECT_EQ(holding.created_at, Instant{});
  // quantity is not optional, so null has no value to become and is refused, unlike the null for
  // notes above.
  EXPECT_THROW(apply_json(holding, Json{{"quantity", nullptr}}), std::invalid_argument);
}

// Defence in depth below the trade checks: no computed NaN or infinity is ever stored.
TEST_F(RowsTest, ANonFiniteNumberIsNeverBound) {
  Session session = db().session();
  for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    Holding holding;
    holding.asset_type = "cash";
    holding.symbol = "CASH-X";
    holding.display_name.assign(1, 'x');  // not = "x": GCC 12 falsely flags that once inlined here
    holding.quantity = bad;
    // A try block is used because the status and code of the error are checked as well as its
    // type. ADD_FAILURE is reached only when the insert went through.
    try {
      session.write([&] { insert_row(session, holding, clock()); });
      ADD_FAILURE() << "stored " << bad;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(error.code(), "value_not_finite");
    }
  }
  // step() returns false when there is no row, so neither of the two refused writes may have left
  // anything behind.
  EXPECT_FALSE(session.prepare("SELECT 1 FROM holdings").step());
}

}  // namespace
}  // namespace nuvra::testing
