// History and performance figures over ten years of daily snapshots for 300 holdings
// (3,653 portfolio rows, about 1.1 million holding rows, a deposit every 20th day):
// GET /history, /holdings/{id}/history, /returns (all periods and MAX), /benchmark and
// /risk over MAX (fake Yahoo serving adjusted closes for every weekday, no latency), and
// POST /snapshot/write with the views cache warm. Prints the median and the slowest of
// `rounds` calls of each (goal: reads under 50 ms, the write under 200 ms), then the same
// reads over one year of history to show how each grows with the length of the history.
//
// Usage: bench_history [rounds=15]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/logging.h"
#include "providers/yahoo_client.h"
#include "support/market_fake.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"

namespace {

// "C<id>", built by appending: GCC 12 reports a false -Warray-bounds for "C" + temporary.
std::string cash_symbol(int id) {
  std::string symbol = "C";
  symbol += std::to_string(id);
  return symbol;
}

using namespace std::chrono;
using nuvra::CivilDate;
using nuvra::Json;
using nuvra::testing::MarketFake;
using nuvra::testing::TestApp;

// The portfolio rows in fill_history carry matching literals: 300 holdings and a total cost of 300
// x 1,000 = 300,000. Change them together.
constexpr int HOLDINGS = 300;
// Ten years with both end dates counted: 2016-05-21 to 2026-05-21.
constexpr int DAYS = 3653;
const CivilDate TODAY{date::year{2026}, date::May, date::day{21}};

// Replaces all stored snapshots with `days` consecutive dates ending on TODAY, in a single write.
// Because old rows are deleted first, it can be called again with another length. The holding ids
// 1 to HOLDINGS must already belong to the holdings created in main.
void fill_history(nuvra::App& app, int days) {
  nuvra::Session session = app.db().session();
  session.write([&] {
    session.exec("DELETE FROM holding_snapshot");
    session.exec("DELETE FROM portfolio_snapshot");
    auto holding = session.prepare(
        "INSERT INTO holding_snapshot (snapshot_date, holding_id, asset_type, symbol, quantity, price_native, "
        "native_ccy, fx_to_thb, mv_native, mv_thb, cost_total_native, cost_total_thb, avg_cost_native, price_source, "
        "created_at) VALUES (?, ?, 'cash', ?, 1000, 1, 'THB', 1, ?, ?, 1000, 1000, 1, 'bench', "
        "'2026-05-21 00:00:00.000000')");
    auto portfolio = session.prepare(
        "INSERT INTO portfolio_snapshot (snapshot_date, total_mv_thb, total_cost_thb, cash_thb, bond_thb, equity_thb, "
        "gold_thb, mf_thb, real_estate_thb, holdings_count, net_external_flow_thb, created_at) "
        "VALUES (?, ?, 300000, ?, 0, 0, 0, 0, 0, 300, ?, '2026-05-21 00:00:00.000000')");
    // Runs from the oldest date to the newest; offset counts days back, so 0 is TODAY.
    for (int offset = days - 1; offset >= 0; --offset) {
      std::string day = nuvra::iso_date(nuvra::add_days(TODAY, -offset));
      double total = 0;
      for (int id = 1; id <= HOLDINGS; ++id) {
        // A steady rise of 0.02% of the starting value per day, times a factor between 0.98 and
        // 1.02 that varies by holding and date. For holding 150 on the last of 3,653 dates: 1000 x
        // 1.7306 x 0.98 = 1,695.99. Any five consecutive ids cover all five factors, so these
        // swings cancel out in the day's total.
        double value = 1000.0 * (1.0 + 0.0002 * (days - offset)) * (1.0 + 0.01 * ((id * 7 + offset) % 5 - 2));
        total += value;
        holding.reset();
        // The same value serves as native and baht market value, since the rows are in THB at a
        // rate of 1.
        holding.bind(1, day).bind(2, id).bind(3, cash_symbol(id)).bind(4, value).bind(5, value);
        holding.run();
      }
      // Counted back from TODAY, so the newest date has a deposit too; 3,653 dates hold 183 of
      // them.
      double flow = offset % 20 == 0 ? 5000.0 : 0.0;
      portfolio.reset();
      // All holdings are cash, so the total is also the cash figure and the other asset classes
      // stay 0.
      portfolio.bind(1, day).bind(2, total + flow).bind(3, total + flow).bind(4, flow);
      portfolio.run();
    }
  });
}

// Adjusted closes for every weekday of the last `days` days.
void serve_closes(MarketFake& market, const std::string& ticker, int days) {
  Json stamps = Json::array(), closes = Json::array();
  for (int offset = days - 1; offset >= 0; --offset) {
    CivilDate day = nuvra::add_days(TODAY, -offset);
    date::weekday weekday{date::sys_days(day)};
    if (weekday == date::Saturday || weekday == date::Sunday) continue;
    // Stamps fall at 14:00 UTC. With the offset of -14,400 seconds given in the metadata that is
    // 10:00 local time, so the date is the same either way.
    stamps.push_back(duration_cast<seconds>(date::sys_days(day).time_since_epoch() + hours(14)).count());
    // A slow rise plus a step that repeats every seven days: with 1,825 days, offset 0 gives
    // 118.25 and offset 6 gives 124.19.
    closes.push_back(100.0 + 0.01 * (days - offset) + (offset % 7));
  }
  // The plain and adjusted closes are the same list, and both line up with the timestamps by
  // position.
  Json result = {{"meta", {{"symbol", ticker}, {"gmtoffset", -14400}}},
                 {"timestamp", stamps},
                 {"indicators", {{"quote", Json::array({{{"close", closes}}})}, {"adjclose", Json::array({{{"adjclose", closes}}})}}}};
  market.upstream().json(MarketFake::chart_path(ticker), Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}});
}

struct Timing {
  double median = 0, slowest = 0;
  std::size_t bytes = 0;
};

// Times the request alone; sorting and checks fall outside. One failed call ends the program, so
// the figures contain successful replies only. `rounds` must be at least 1, because the median and
// slowest are read without an empty check. For 15 rounds the median is index 7; an even count
// takes the upper of the two middle values. `bytes` is the size of the last reply.
Timing time_calls(int rounds, const std::function<httplib::Result()>& call) {
  std::vector<double> samples;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = steady_clock::now();
    auto reply = call();
    samples.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "request failed: %s\n", reply ? reply->body.c_str() : "no answer");
      std::exit(1);
    }
    bytes = reply->body.size();
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.back(), bytes};
}

void run_reads(TestApp& test, int rounds, const char* label) {
  const std::pair<const char*, std::string> reads[] = {
      {"GET /history", "/api/portfolio/history"},
      {"GET /holdings/150/history", "/api/portfolio/holdings/150/history"},
      {"GET /returns (all periods)", "/api/portfolio/returns"},
      {"GET /returns?period=MAX", "/api/portfolio/returns?period=MAX"},
      {"GET /benchmark?period=MAX", "/api/portfolio/benchmark?period=MAX"},
      {"GET /risk?period=MAX", "/api/portfolio/risk?period=MAX"},
  };
  std::printf("-- %s\n", label);
  {
    std::vector<double> fetches;
    for (int round = 0; round < rounds; ++round) {
      auto start = steady_clock::now();
      // Calls the client directly, bypassing the HTTP API, to show how much of the two endpoints'
      // time goes into fetching closes.
      auto closes = test.app().service<nuvra::YahooClient>().daily_closes_between("ACWI", nuvra::add_days(TODAY, -1825),
                                                                                 TODAY, true);
      fetches.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
      if (closes.empty()) std::exit(1);
    }
    std::sort(fetches.begin(), fetches.end());
    std::printf("%-30s median %8.2f ms  (the closes request alone, inside /benchmark and /risk)\n", "fake Yahoo closes fetch",
                fetches[fetches.size() / 2]);
  }
  for (const auto& [name, path] : reads) {
    Timing timing = time_calls(rounds, [&] { return test.get(path); });
    std::printf("%-30s median %8.2f ms  slowest %8.2f ms  (%zu bytes)\n", name, timing.median, timing.slowest, timing.bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and is raised to 1, which keeps the sample lists from
  // being empty.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  MarketFake market;
  nuvra::testing::TestAppOptions options;
  // Points the app at the fake market. The fake is declared before the app, so it outlives it.
  options.environment = market.environment();
  TestApp test(options);
  nuvra::init_logging(nuvra::LogLevel::error);
  // Created in order on a new database, so that their ids match the 1 to 300 used by fill_history.
  for (int id = 1; id <= HOLDINGS; ++id) {
    std::string symbol = cash_symbol(id);
    auto reply = test.post("/api/portfolio/holdings", Json{{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol},
                                                           {"quantity", 1000}, {"avg_cost_native", 1}});
    if (!reply || reply->status != 201) return 1;
  }
  serve_closes(market, "ACWI", 1825);

  // 366 dates are one year with both ends counted. The closes are served once and stay the same
  // for both lengths.
  for (int days : {DAYS, 366}) {
    auto start = steady_clock::now();
    fill_history(test.app(), days);
    std::printf("filled %d dates x %d holdings in %.1f s\n", days, HOLDINGS,
                duration<double>(steady_clock::now() - start).count());
    run_reads(test, rounds, days == DAYS ? "ten years" : "one year");
  }

  // The loop above ended with one year stored, so the ten years are put back before the writes are
  // timed.
  fill_history(test.app(), DAYS);
  std::vector<double> writes;
  for (int round = 0; round < rounds; ++round) {
    // Repeated in each round and kept outside the timed part, so the cost of building the views is
    // not charged to the write.
    test.app().service<nuvra::PortfolioCache>().list_holdings(false);  // the write reads the warm cache
    auto start = steady_clock::now();
    auto reply = test.post("/api/portfolio/snapshot/write", Json::object());
    writes.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    if (!reply || reply->status != 200) return 1;
  }
  std::sort(writes.begin(), writes.end());
  std::printf("POST /snapshot/write (300 views, ten years stored)  median %8.2f ms  slowest %8.2f ms\n",
              writes[writes.size() / 2], writes.back());
  return 0;
}
