// Huge finite numbers: the schemas bound them, the whole-baht figures never go through an
// out-of-range integer cast, and a trade whose result would overflow is refused unsaved.
#include "valuation/rows.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

class OverflowTest : public PortfolioTest {
 protected:
  // Reads through a new session, so it shows what is stored. The id must exist, because the result
  // of find_row is dereferenced at once.
  Json holding_row(std::int64_t id) {
    Session session = app().db().session();
    return row_json(*find_row<Holding>(session, id));
  }
  std::size_t transaction_count() { return get_json("/api/portfolio/transactions")["transactions"].size(); }
};

// Each case lays one out-of-range field over a cash body that is otherwise accepted, so the first
// finding must name that field; the type tells which bound was crossed.
TEST_F(OverflowTest, NumbersBeyondTheBoundsAreRefused) {
  struct Case { Json body; const char* field; const char* type; };
  const Case cases[] = {
      {{{"quantity", 1e19}}, "quantity", "less_than_equal"},
      {{{"avg_cost_native", 1e300}}, "avg_cost_native", "less_than_equal"},
      {{{"face_value", -2e15}}, "face_value", "greater_than_equal"},
  };
  for (const auto& c : cases) {
    Json body = {{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "C"}};
    body.update(c.body);
    auto reply = test->post("/api/portfolio/holdings", body);
    ASSERT_EQ(reply->status, 422) << c.field;
    EXPECT_EQ(body_of(reply)["detail"][0]["loc"], (Json{"body", c.field}));
    EXPECT_EQ(body_of(reply)["detail"][0]["type"], c.type);
  }
  // None of the refused bodies may have left a row behind.
  EXPECT_EQ(get_json("/api/portfolio/holdings")["holdings"].size(), 0u);
  // The bound itself is allowed: a quantity of exactly 1e15 is stored.
  auto at_bound = test->post("/api/portfolio/holdings", Json{{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "C"},
                                                             {"quantity", 1e15}});
  EXPECT_EQ(at_bound->status, 201);
}

TEST_F(OverflowTest, WholeBahtFiguresBeyondTheIntegerRangeStayPositiveNumbers) {
  // 1e15 USD at 20000 baht is 2e19, above the largest signed 64-bit integer (about 9.2e18).
  // Casting such a double to that type is undefined in C++, so the figure has to stay a
  // floating-point number.
  market.quote("USDTHB=X", 20000.0);
  create({{"asset_type", "cash"}, {"symbol", "USD"}, {"display_name", "USD"}, {"quantity", 1e15},
          {"avg_cost_native", 1}, {"native_ccy", "USD"}});
  Json liquid = summary(true)["summary"]["cashflow"]["liquid_thb"];
  ASSERT_TRUE(liquid.is_number()) << liquid;
  EXPECT_DOUBLE_EQ(liquid.get<double>(), 2e19);
}

// Every input is finite and only the combination overflows. The buy pays 1e15 for 1e-300 units,
// 1e315 a unit, while a double ends near 1.8e308. The swap moves 5 * 1e15 = 5e15 and divides it by
// a price of 1e-300, giving 5e315. It takes 5 of the 10 units held, so a shortage of units cannot
// be the cause of the refusal.
TEST_F(OverflowTest, TradesWhoseResultWouldNotBeFiniteAreRefusedUnsaved) {
  auto from = create({{"asset_type", "cash"}, {"symbol", "A"}, {"display_name", "A"}, {"quantity", 10}, {"avg_cost_native", 1}});
  auto to = create({{"asset_type", "cash"}, {"symbol", "B"}, {"display_name", "B"}, {"quantity", 0}});
  Json before_from = holding_row(from);
  Json before_to = holding_row(to);
  struct Case { const char* path; Json body; };
  const Case cases[] = {
      {"/api/portfolio/holdings/{to}/buy",  // tiny units into an empty holding
       {{"order_date", "2026-05-20"}, {"units", 1e-300}, {"amount_native", 1e15}, {"nav_used", 1e15}}},
      {"/api/portfolio/swap",
       {{"from_holding_id", from}, {"to_holding_id", to}, {"order_date", "2026-05-20"}, {"from_units", 5},
        {"nav_from", 1e15}, {"nav_to", 1e-300}}},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    // Only the buy path has the placeholder; the swap names its holdings in the body.
    if (auto at = path.find("{to}"); at != std::string::npos) path.replace(at, 4, std::to_string(to));
    auto reply = test->post(path, c.body);
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->status, 400) << path << " " << reply->body;
    EXPECT_EQ(body_of(reply)["detail"], "trade result is not a finite number (units, amount or price out of range)");
    EXPECT_EQ(body_of(reply)["code"], "trade_not_finite");
  }
  // Whole rows are compared, so a partial update of either side of the swap would show.
  EXPECT_EQ(holding_row(from), before_from);
  EXPECT_EQ(holding_row(to), before_to);
  EXPECT_EQ(transaction_count(), 0u);
}

}  // namespace
}  // namespace nuvra::testing
