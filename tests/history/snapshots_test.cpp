// Daily snapshots through the HTTP API: what a write stores, the net external flow, the two
// series, and the synthetic history with its bounds and safety copy.
#include "history/snapshots.h"
#include "history_fixture.h"
#include "store/row_mapping.h"
#include "history/rows.h"

namespace nuvra::testing {
namespace {

// Runs the snapshot endpoints over HTTP and then reads the stored rows straight from the database,
// so a reply and what was saved are checked apart. A test sets its quotes first, creates its
// holdings next, and only then posts a write or a synthetic seed, because both value the holdings
// from those quotes. The helpers open a session for each call, so they read the tables as the last
// request left them. The expected values rely on the app's today being 2026-05-21.
class SnapshotsTest : public HistoryTest {
 protected:
  std::vector<HoldingSnapshot> holding_rows() {
    Session session = app().db().session();
    return select_rows<HoldingSnapshot>(session, "ORDER BY snapshot_date, holding_id");
  }
  std::vector<PortfolioSnapshot> portfolio_rows() {
    Session session = app().db().session();
    return select_rows<PortfolioSnapshot>(session, "ORDER BY snapshot_date");
  }
  // Lists the safety copies by their name prefix. The error_code overload turns a missing history
  // directory into an empty list instead of an exception, so this also works before the first copy
  // exists.
  std::vector<std::string> copies() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(test->data_dir() / "history", error)) {
      if (entry.path().filename().string().rfind("pre-seed-", 0) == 0) names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // Inserts the row directly, which lets a test store a missing or negative amount. Both
  // timestamps are fixed to 2026-05-21, so a row given another day differs only in order_date, and
  // that column alone must place it.
  void add_transaction(const std::string& type, std::optional<double> amount, const std::string& day = "2026-05-21") {
    Session session = app().db().session();
    auto statement = session.prepare(
        "INSERT INTO transactions (holding_id, type, state, order_date, amount_native, created_at, updated_at) "
        "VALUES (1, ?, 'executed', ?, ?, '2026-05-21 00:00:00', '2026-05-21 00:00:00')");
    statement.bind(1, type).bind(2, day).bind(3, amount);
    statement.run();
  }
};

TEST_F(SnapshotsTest, WriteStoresEachViewAndTheRollUp) {
  market.quote("PTT.BK", 100.0);
  market.quote("AAPL", 100.0);
  market.quote("USDTHB=X", 33.0);
  // The 404 leaves this holding without a price: it still counts as a holding and adds to cost,
  // but adds nothing to market value.
  market.quote_status("NOPE", 404);
  auto thai = create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"}, {"quantity", 100},
                      {"avg_cost_native", 90}});
  auto us = create({{"asset_type", "us_equity"}, {"symbol", "AAPL"}, {"display_name", "Apple"}, {"native_ccy", "USD"},
                    {"quantity", 1}, {"avg_cost_native", 80}});
  auto unpriced = create({{"asset_type", "us_equity"}, {"symbol", "NOPE"}, {"display_name", "Nope"},
                          {"native_ccy", "USD"}, {"quantity", 1}, {"avg_cost_native", 10}});
  auto cash = create({{"asset_type", "cash"}, {"symbol", "KBANK"}, {"display_name", "Savings"}, {"quantity", 5000},
                      {"avg_cost_native", 1}});

  Json result = post_json("/api/portfolio/snapshot/write", Json::object());
  // Market value is 100 x 100, plus 1 x 100 x 33, plus 5000, which makes 18300. Cost is 9000 +
  // 2640 + 330 + 5000 = 16970, where the 330 comes from the unpriced holding, converted at 33 as
  // well.
  EXPECT_EQ(result, (Json{{"date", "2026-05-21"}, {"holdings", 4}, {"mv_thb", 10000.0 + 3300.0 + 5000.0},
                          {"cost_thb", 9000.0 + 80 * 33.0 + 10 * 33.0 + 5000.0}, {"cash", 5000.0}, {"bond", 0.0},
                          {"equity", 3300.0}, {"gold", 0.0}, {"mf", 0.0}, {"real_estate", 0.0},
                          {"net_external_flow_thb", 0.0}}));
  std::map<std::int64_t, HoldingSnapshot> rows;
  // Keyed by holding id so the checks don't depend on row order. Indexing a missing id would
  // quietly add a blank row, so the size is asserted before any lookup.
  for (auto& row : holding_rows()) rows[row.holding_id] = row;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[thai].mv_thb, 10000.0);
  EXPECT_EQ(rows[thai].fx_to_thb, 1.0);
  EXPECT_EQ(rows[thai].price_source, "yahoo_finance");
  EXPECT_EQ(rows[us].fx_to_thb, 33.0);
  EXPECT_EQ(rows[us].mv_native, 100.0);
  EXPECT_EQ(rows[us].mv_thb, 3300.0);
  // Without a quote the stored row keeps a rate of 1.0, although the cost total above converted
  // the same holding at 33.
  EXPECT_EQ(rows[unpriced].fx_to_thb, 1.0);
  EXPECT_FALSE(rows[unpriced].price_native);
  EXPECT_FALSE(rows[unpriced].mv_thb);
  EXPECT_EQ(rows[cash].snapshot_date, CivilDate(date::year{2026}, date::May, date::day{21}));

  // Thai shares count in the total, in no bucket.
  auto portfolio = portfolio_rows();
  ASSERT_EQ(portfolio.size(), 1u);
  EXPECT_EQ(portfolio[0].total_mv_thb, 18300.0);
  EXPECT_EQ(portfolio[0].equity_thb, 3300.0);
  EXPECT_EQ(portfolio[0].holdings_count, 4);
}

TEST_F(SnapshotsTest, WritingTheSameDayTwiceKeepsTheSecondWrite) {
  market.quote("PTT.BK", 100.0);
  auto thai = create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"}, {"quantity", 100}});
  post_json("/api/portfolio/snapshot/write", Json::object());
  // Doubles the position to 200 units, so the second write gives 200 x 100 = 20000 and can't be
  // mistaken for the first.
  post_json("/api/portfolio/holdings/" + std::to_string(thai) + "/buy",
            {{"units", 100}, {"nav_used", 100}, {"order_date", "2026-05-21"}});
  Json second = post_json("/api/portfolio/snapshot/write", Json::object());
  EXPECT_EQ(second["mv_thb"], 20000.0);
  auto holdings = holding_rows();
  // One row per holding and date: the second write replaces the first instead of adding to it.
  ASSERT_EQ(holdings.size(), 1u);
  EXPECT_EQ(holdings[0].quantity, 200.0);
  auto portfolio = portfolio_rows();
  ASSERT_EQ(portfolio.size(), 1u);
  EXPECT_EQ(portfolio[0].total_mv_thb, 20000.0);
}

TEST_F(SnapshotsTest, NetExternalFlowOfTheDay) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<double>>> rows;
    double flow;
  };
  // Deposits add and withdrawals subtract by size, whatever the stored sign: 5000 - 2000 and 5000
  // with -2000 both give 3000. In the last case the missing amount counts as zero and the buy is
  // ignored, leaving 0 - 100 = -100.
  const Case cases[] = {
      {"deposit and withdrawal", {{"deposit", 5000}, {"withdraw", 2000}}, 3000},
      {"withdrawal stored negative", {{"deposit", 5000}, {"withdraw", -2000}}, 3000},
      {"rows without an amount and other types", {{"deposit", std::nullopt}, {"buy", 700}, {"withdraw", 100}}, -100},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // Clears the previous case's rows, which would otherwise add to this flow.
    Session(app().db().session()).exec("DELETE FROM transactions");
    for (const auto& [type, amount] : test_case.rows) add_transaction(type, amount);
    add_transaction("deposit", 999, "2026-05-20");  // another day
    EXPECT_EQ(post_json("/api/portfolio/snapshot/write", Json::object())["net_external_flow_thb"], test_case.flow);
    // Each case rewrites the same day, so the last row by date is the one just written.
    EXPECT_EQ(portfolio_rows().back().net_external_flow_thb, test_case.flow);
  }
}

TEST_F(SnapshotsTest, SeriesBetweenDatesOldestFirst) {
  // Inserted out of date order, so the sorted result must come from the endpoint.
  add_snapshot("2024-02-01", 300);
  add_snapshot("2024-01-31", 200, 5);
  add_snapshot("2024-01-01", 100);
  add_snapshot("2023-12-31", 50);
  // Both bounds are inclusive: the rows on 1 and 31 January come back, while those one day outside
  // either end do not.
  Json series = get_json("/api/portfolio/history?start=2024-01-01&end=2024-01-31")["series"];
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0]["date"], "2024-01-01");
  EXPECT_EQ(series[1], (Json{{"date", "2024-01-31"}, {"total_mv_thb", 200.0}, {"total_cost_thb", 0.0}, {"cash_thb", 0.0},
                             {"bond_thb", 0.0}, {"equity_thb", 0.0}, {"gold_thb", 0.0}, {"mf_thb", 0.0},
                             {"real_estate_thb", 0.0}, {"holdings_count", 1}, {"net_external_flow_thb", 5.0}}));
  EXPECT_EQ(get_json("/api/portfolio/history")["series"].size(), 4u);
  EXPECT_EQ(get_json("/api/portfolio/history?start=2024-02-01")["series"].size(), 1u);
  // The last value has the right shape but names a day that does not exist, so checking the format
  // alone would let it through.
  for (const char* bad : {"start=2024-13-01", "end=yesterday", "start=2024-02-30"}) {
    get_json(std::string("/api/portfolio/history?") + bad, 422);
  }
}

TEST_F(SnapshotsTest, HoldingSeries) {
  market.quote("PTT.BK", 100.0);
  auto thai = create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"}, {"quantity", 10},
                      {"avg_cost_native", 90}});
  post_json("/api/portfolio/snapshot/write", Json::object());
  Json series = get_json("/api/portfolio/holdings/" + std::to_string(thai) + "/history")["series"];
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0], (Json{{"date", "2026-05-21"}, {"symbol", "PTT.BK"}, {"asset_type", "thai_equity"},
                             {"quantity", 10.0}, {"price_native", 100.0}, {"native_ccy", "THB"}, {"mv_native", 1000.0},
                             {"mv_thb", 1000.0}, {"cost_total_thb", 900.0}, {"avg_cost_native", 90.0},
                             {"price_source", "yahoo_finance"}}));
  // An unknown id gives an empty series rather than an error; only an id that is not a number is
  // refused.
  EXPECT_EQ(get_json("/api/portfolio/holdings/99999/history")["series"], Json::array());
  get_json("/api/portfolio/holdings/abc/history", 422);
}

TEST_F(SnapshotsTest, SyntheticHistoryDrawsEachDateAndKeepsCash) {
  market.quote("PTT.BK", 100.0);
  create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"}, {"quantity", 100}});
  auto cash = create({{"asset_type", "cash"}, {"symbol", "KBANK"}, {"display_name", "Savings"}, {"quantity", 5000}});
  Json result = post_json("/api/portfolio/snapshot/seed-synthetic?days=30", Json::object());
  EXPECT_EQ(result, (Json{{"seeded_days", 30}, {"end_date", "2026-05-21"}}));
  auto portfolio = portfolio_rows();
  // Both ends are included, so 30 days back from 21 May gives 31 dates starting on 21 April, and
  // two holdings make 62 rows. The reply still reports the 30 asked for.
  ASSERT_EQ(portfolio.size(), 31u);
  EXPECT_EQ(iso_date(portfolio.front().snapshot_date), "2026-04-21");
  auto holdings = holding_rows();
  ASSERT_EQ(holdings.size(), 62u);
  std::set<double> equity_values;
  for (const auto& row : holdings) {
    EXPECT_EQ(row.price_source, "seed_synthetic");
    if (row.holding_id == cash) {
      EXPECT_EQ(row.mv_thb, 5000.0);
    } else {
      equity_values.insert(*row.mv_thb);
    }
  }
  // There are 31 dates, so at most 31 distinct values; the lower bound leaves room for a few draws
  // to coincide.
  EXPECT_GT(equity_values.size(), 25u);  // drawn per date, not one scale for all
  for (const auto& row : portfolio) {
    EXPECT_EQ(row.net_external_flow_thb, 0.0);
    EXPECT_EQ(row.holdings_count, 2);
  }
  // Today's rows: the growth to the power 0 leaves today's value.
  EXPECT_EQ(portfolio.back().total_mv_thb, 15000.0);
}

TEST_F(SnapshotsTest, SyntheticHistoryOfZeroDaysReplacesOnlyTodayAfterASafetyCopy) {
  market.quote("PTT.BK", 100.0);
  create({{"asset_type", "thai_equity"}, {"symbol", "PTT.BK"}, {"display_name", "PTT"}, {"quantity", 100}});
  add_snapshot("2026-05-20", 777);
  add_snapshot("2026-05-21", 888);
  EXPECT_TRUE(copies().empty());
  // Zero days covers today alone: 888 becomes 100 x 100 = 10000, and yesterday's 777 stays.
  post_json("/api/portfolio/snapshot/seed-synthetic?days=0", Json::object());
  auto portfolio = portfolio_rows();
  ASSERT_EQ(portfolio.size(), 2u);
  EXPECT_EQ(portfolio[0].total_mv_thb, 777.0);
  EXPECT_EQ(portfolio[1].total_mv_thb, 10000.0);
  EXPECT_EQ(copies().size(), 1u);  // a real row of today was replaced
}

TEST_F(SnapshotsTest, SyntheticHistoryDaysAreBounded) {
  for (const char* days : {"-1", "3651", "10000000", "x"}) {
    SCOPED_TRACE(days);
    post_json(std::string("/api/portfolio/snapshot/seed-synthetic?days=") + days, Json::object(), 422);
  }
  // The refused requests must have written nothing, which also makes the next seed start from an
  // empty table.
  EXPECT_TRUE(portfolio_rows().empty());
  // Nothing to replace: no safety copy taken.
  post_json("/api/portfolio/snapshot/seed-synthetic?days=2", Json::object());
  // Two days plus today. No holdings exist here, yet each date still gets its portfolio row.
  EXPECT_EQ(portfolio_rows().size(), 3u);
  EXPECT_TRUE(copies().empty());
}

}  // namespace
}  // namespace nuvra::testing
