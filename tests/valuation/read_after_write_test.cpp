// Reads after writes: a trade or edit of one holding recomputes that holding's view only,
// the answer is the one a full recompute gives, and no reader ever sees a value older
// than the last acknowledged write, with many writers and readers at once.
#include <atomic>
#include <fmt/format.h>
#include <thread>

#include "core/files.h"
#include "valuation_fixture.h"

namespace nuvra::testing {
namespace {

class ReadAfterWrite : public PortfolioTest {
 protected:
  std::string holding_path(std::int64_t id, const std::string& tail) {
    return "/api/portfolio/holdings/" + std::to_string(id) + tail;
  }
  Json buy(std::int64_t id, double units) {
    // The price is 1, so the units bought equal the amount paid.
    return post_json(holding_path(id, "/buy"), {{"order_date", "2026-05-21"}, {"units", units}, {"nav_used", 1}});
  }
  // Returns the raw body, so comparing two answers also catches a difference in key order or
  // number format that parsed JSON would hide.
  std::string bytes(const std::string& path) { return test->get(path)->body; }
};

TEST_F(ReadAfterWrite, EachWriteRecomputesOnlyItsHoldingsAndAnswersAsAFullRecomputeWould) {
  market.quote("USDTHB=X", 36.0);
  market.quote("AAPL", 200.0);
  add_fund_master("F1");
  add_fund_master("F2");
  market.nav("F1", "A", 12.5);
  market.nav("F2", "A", 20.0);
  std::int64_t fund = create({{"asset_type", "mutual_fund"}, {"symbol", "F1"}, {"display_name", "F1"}, {"proj_id", "F1"},
                              {"fund_class_name", "A"}, {"quantity", 10}, {"avg_cost_native", 10}});
  std::int64_t other_fund = create({{"asset_type", "mutual_fund"}, {"symbol", "F2"}, {"display_name", "F2"},
                                    {"proj_id", "F2"}, {"fund_class_name", "A"}, {"quantity", 5}, {"avg_cost_native", 18}});
  std::int64_t share = create({{"asset_type", "us_equity"}, {"symbol", "AAPL"}, {"display_name", "Apple"},
                               {"native_ccy", "USD"}, {"quantity", 3}, {"avg_cost_native", 150}});
  std::int64_t cash = create({{"asset_type", "cash"}, {"symbol", "C-B"}, {"display_name", "Cash"}, {"quantity", 100},
                              {"avg_cost_native", 1}});
  // Fills the cache before the counters are read, so the first full recompute is not charged to
  // the steps.
  summary();
  int full = cache().full_recompute_count();
  int navs = market.upstream().count(MarketFake::NAV_PATH);

  struct Step {
    const char* name;
    std::function<void()> write;
    std::function<void(const Json&)> check;
  };
  std::int64_t added = 0;
  // The steps run in order and build on each other: cash goes from 100 to 150 in the first and
  // reaches 152 in the dividend step, and the last deletes what the third created. The sell leaves
  // 2 shares, valued at the quote of 200 and not the trade price of 210: 2 * 200 * 36 = 14400
  // baht.
  const Step steps[] = {
      {"buy", [&] { buy(cash, 50); }, [&](const Json& payload) { EXPECT_EQ(view_of(payload, cash)["quantity"], 150.0); }},
      {"sell",
       [&] { post_json(holding_path(share, "/sell"), {{"order_date", "2026-05-21"}, {"units", 1}, {"nav_used", 210}}); },
       [&](const Json& payload) { EXPECT_EQ(view_of(payload, share)["market_value_thb"], 2 * 200.0 * 36.0); }},
      {"create between others",
       [&] {
         added = create({{"asset_type", "cash"}, {"symbol", "C-A"}, {"display_name", "First"}, {"quantity", 7}});
       },
       [&](const Json& payload) {
         EXPECT_EQ(payload["holdings"][0]["id"], added);  // "cash", "C-A" sorts before "cash", "C-B"
         EXPECT_EQ(payload["summary"]["by_asset_type"]["cash"]["count"], 2);
       }},
      {"edit", [&] { test->patch(holding_path(cash, ""), {{"display_name", "Renamed"}}); },
       [&](const Json& payload) { EXPECT_EQ(view_of(payload, cash)["display_name"], "Renamed"); }},
      {"swap",
       [&] {
         post_json("/api/portfolio/swap", {{"from_holding_id", fund}, {"to_holding_id", other_fund}, {"order_date", "2026-05-21"},
                                           {"from_units", 4}, {"nav_from", 12.5}, {"nav_to", 20.0}});
       },
       [&](const Json& payload) {
         // 4 of the 10 units leave at 12.5, which is 50 baht, and buy 50 / 20 = 2.5 units on top
         // of the 5 held.
         EXPECT_EQ(view_of(payload, fund)["quantity"], 6.0);
         EXPECT_EQ(view_of(payload, other_fund)["quantity"], 7.5);
       }},
      {"dividend among the holding's trades",
       [&] {
         // One buy before and one after the inserted dividends, so the dividend row lies between
         // trades of the same holding.
         buy(cash, 1);
         {
           Session session = app().db().session();
           session.exec(fmt::format(
               "INSERT INTO transactions (holding_id, type, state, order_date, amount_native, fees_native, created_at, "
               "updated_at) VALUES ({0}, 'dividend', 'settled', '2026-05-01', 30, 0, '2026-05-01 00:00:00', "
               "'2026-05-01 00:00:00'), ({1}, 'dividend', 'settled', '2026-05-01', 999, 0, '2026-05-01 00:00:00', "
               "'2026-05-01 00:00:00')",
               cash, share));
         }
         // The rows above were written by plain SQL, outside the write unit, so the cache has to
         // be told which holdings changed.
         cache().invalidate_holdings({cash, share});
         buy(cash, 1);
       },
       [&](const Json& payload) {
         EXPECT_EQ(view_of(payload, cash)["cumulative_distributions_native"], 30.0);  // each its own dividends only
         EXPECT_EQ(view_of(payload, share)["cumulative_distributions_native"], 999.0);
         EXPECT_EQ(view_of(payload, cash)["quantity"], 152.0);
       }},
      {"delete", [&] { test->del(holding_path(added, "")); },
       [&](const Json& payload) { EXPECT_TRUE(view_of(payload, added).is_null()); }},
  };
  // After each step the summary and the list must agree, and the full count must still be the one
  // taken before the first step.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    EXPECT_FALSE(fs::exists(cache().mirror_path()));  // a write drops the mirror before it answers
    Json payload = summary();
    step.check(payload);
    EXPECT_EQ(get_json("/api/portfolio/holdings")["holdings"], payload["holdings"]);
    EXPECT_EQ(cache().full_recompute_count(), full);
  }
  // The mirror is written after the answer has gone out; without this wait the file might not
  // exist yet.
  cache().wait_for_refresh();
  ASSERT_TRUE(fs::exists(cache().mirror_path()));  // written behind the answer
  EXPECT_EQ((*parse_json(*read_file(cache().mirror_path())))["payload"], summary());
  // The swap looked up no NAV (both were given) and no read re-priced the untouched holdings.
  EXPECT_EQ(market.upstream().count(MarketFake::NAV_PATH), navs);

  // Both partial answers are saved before the fresh read replaces the cached payload. The fresh
  // summary and the list after it must match them byte for byte, at the cost of exactly one full
  // recompute.
  std::string partial_summary = bytes("/api/portfolio/summary");
  std::string partial_list = bytes("/api/portfolio/holdings");
  EXPECT_EQ(bytes("/api/portfolio/summary?fresh=true"), partial_summary);
  EXPECT_EQ(bytes("/api/portfolio/holdings"), partial_list);
  EXPECT_EQ(cache().full_recompute_count(), full + 1);
}

TEST_F(ReadAfterWrite, AFullInvalidationOrOldViewsMeanAFullRecompute) {
  std::int64_t cash = create({{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "Cash"}, {"quantity", 1}});
  summary();
  // The count then rises by one for the full invalidation and by one for the aged views. The buy
  // alone would not cause the second, since it recomputes one holding when the other views can be
  // kept.
  int full = cache().full_recompute_count();
  cache().invalidate_holdings_cache();  // e.g. a snapshot or a lease: every view may change
  summary();
  EXPECT_EQ(cache().full_recompute_count(), full + 1);
  test->clock().advance(std::chrono::seconds(601));  // the kept views' prices are too old to reuse
  buy(cash, 1);
  EXPECT_EQ(view_of(summary(), cash)["quantity"], 2.0);
  EXPECT_EQ(cache().full_recompute_count(), full + 2);
}

TEST_F(ReadAfterWrite, TenHoldingsReadersDuringARecomputeShareIt) {
  market.quote("USDTHB=X", 36.0);
  market.quote("SLOW", 10.0);
  create({{"asset_type", "us_equity"}, {"symbol", "SLOW"}, {"display_name", "Slow"}, {"native_ccy", "USD"}, {"quantity", 1}});
  // Empties the cache, so the readers cannot all be answered from a payload made earlier.
  cache().invalidate_holdings_cache();
  int before = cache().recompute_count();
  // Set after the setup, so only the readers meet the delay. It keeps the recompute open while the
  // other readers arrive; one that comes later finds the finished payload, which adds no recompute
  // either.
  market.upstream().set_latency(std::chrono::milliseconds(100));
  std::vector<std::thread> readers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 10; ++i) {
    readers.emplace_back([&] {
      auto reply = test->get("/api/portfolio/holdings");
      if (reply && reply->status == 200 && body_of(reply)["holdings"].size() == 1) answered++;
    });
  }
  // All threads must have ended before the counts are final.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(answered.load(), 10);
  EXPECT_EQ(cache().recompute_count(), before + 1);
}

TEST_F(ReadAfterWrite, EightWritersAndEightReadersOver500HoldingsSeeNoStaleRead) {
  constexpr int HOLDINGS = 500;
  constexpr int WRITERS = 8;
  constexpr int BUYS_PER_WRITER = 25;
  {
    Session session = app().db().session();
    // One write unit holds all 500 inserts. The code below takes the ids to be 1 to 500, so the
    // table must be empty here.
    session.write([&] {
      auto insert = session.prepare(
          "INSERT INTO holdings (asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy, accrued_interest, "
          "created_at, updated_at) VALUES (?, ?, 'H', 100, 1, 'THB', 0, '2026-05-01 00:00:00', '2026-05-01 00:00:00')");
      for (int i = 1; i <= HOLDINGS; ++i) {
        // The prepared statement is reused, so it must be reset before new values are bound.
        insert.reset();
        insert.bind(1, i % 2 ? "cash" : "thai_bond").bind(2, fmt::format("S{}", i)).run();
      }
    });
  }
  // The inserts bypassed the portfolio write unit, so the cache is dropped by hand before it is
  // warmed.
  cache().invalidate_holdings_cache();
  summary();
  // acknowledged[id]: units bought by buys that have answered.
  std::vector<std::atomic<int>> acknowledged(HOLDINGS + 1);
  std::atomic<int> writers_done{0}, stale{0}, reads{0}, own_reads_missed{0};
  // Maps each holding id to its quantity. Looking up an id that the answer lacks gives 0, which is
  // below 100, so a missing holding counts as a stale read.
  auto quantities = [](const Json& answer) {
    std::map<std::int64_t, double> found;
    for (const auto& view : answer["holdings"]) found[view["id"].get<std::int64_t>()] = view["quantity"].get<double>();
    return found;
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < WRITERS; ++w) {
    threads.emplace_back([&, w] {
      for (int n = 0; n < BUYS_PER_WRITER; ++n) {
        // Adding w to a multiple of 8 keeps the writers on separate holdings. 500 / 8 is 62 and
        // shares no factor with 7, so the 25 values of n give 25 different holdings per writer.
        // For w = 2 and n = 10, 70 % 62 = 8 and the id is 1 + 2 + 64 = 67. The highest possible id
        // is 1 + 7 + 8 * 61 = 496, within the 500.
        std::int64_t id = 1 + (w + WRITERS * ((n * 7) % (HOLDINGS / WRITERS)));
        auto reply = test->post(holding_path(id, "/buy"), {{"order_date", "2026-05-21"}, {"units", 1}, {"nav_used", 1}});
        if (!reply || reply->status != 200) continue;
        // Counted only once the buy has answered. Counting earlier would make readers expect units
        // that no write has yet confirmed.
        int expected = acknowledged[id].fetch_add(1) + 1;
        auto found = quantities(body_of(test->get("/api/portfolio/summary")));
        if (found[id] < 100.0 + expected) own_reads_missed++;
      }
      writers_done++;
    });
  }
  for (int r = 0; r < 8; ++r) {
    threads.emplace_back([&, r] {
      // The readers keep going until the last writer is done, so reads and writes overlap.
      while (writers_done.load() < WRITERS) {
        std::vector<int> seen_before(HOLDINGS + 1);
        // Taken before the request is sent. Taken afterwards, it could include a buy acknowledged
        // while the answer was on its way, and a correct answer would count as stale.
        for (int id = 1; id <= HOLDINGS; ++id) seen_before[id] = acknowledged[id].load();
        auto reply = test->get(r % 2 ? "/api/portfolio/holdings" : "/api/portfolio/summary");
        if (!reply || reply->status != 200) continue;
        auto found = quantities(body_of(reply));
        reads++;
        for (int id = 1; id <= HOLDINGS; ++id) {
          // A higher quantity is fine, as a buy may land between the snapshot and the read; only a
          // lower one is stale.
          if (found[id] < 100.0 + seen_before[id]) stale++;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stale.load(), 0);
  EXPECT_EQ(own_reads_missed.load(), 0);
  // Guards against passing with hardly any reads: the 8 readers together must have completed more
  // than 8.
  EXPECT_GT(reads.load(), 8);
  auto final_quantities = quantities(summary());
  int total = 0;
  for (int id = 1; id <= HOLDINGS; ++id) {
    // Exact comparison works because these small whole numbers have exact double values.
    EXPECT_EQ(final_quantities[id], 100.0 + acknowledged[id].load()) << id;
    total += acknowledged[id].load();
  }
  // A buy that failed was skipped by its writer, so it shows here as a total below 8 * 25 = 200.
  EXPECT_EQ(total, WRITERS * BUYS_PER_WRITER);
}

}  // namespace
}  // namespace nuvra::testing
