// Policy, health, sector and fund-fee figures over a wide portfolio of 300 holdings: 100
// cash, bonds and leased properties, 100 Thai funds (fake NAVs, factsheets with fees and top
// five), 100 US shares with Yahoo profiles, every fake reply 50 ms late.
//
// Prints: the cold GET /sectors (no sector labels and no factsheets cached yet) with its
// upstream calls; then, warm, p50 and p99 of GET /rebalance, /health, /sectors,
// /funds/insights and /funds/ter at 1 and at 8 clients (goal: p99 under 20 ms each).
// The test app's manual clock makes the providers' throttle waits free, so the cold time
// is the fakes' latency alone; the note after it gives the real-clock spacing too.
//
// Usage: bench_analytics_policy [requests per client=100]
#include <algorithm>
#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "support/market_fake.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"

namespace {

using namespace std::chrono;
using nuvra::Json;
using nuvra::testing::MarketFake;
using nuvra::testing::TestApp;

// Sizes each of the three groups seed builds: the property, cash and bond mix, the funds and the
// US shares, 300 holdings in all. The 300 in the printed valuation line is plain text, so it has
// to be changed along with this number.
constexpr int PER_KIND = 100;
// Feeds only the estimate printed after the cold run; nothing here waits for it.
constexpr double FACTSHEET_SPACING_S = 0.35;

// Ends the whole process on a missing reply or an unexpected status, so no figure is printed over
// a half-built portfolio. Creating a holding answers 201 while the other calls answer 200, hence
// the status argument.
void must(const httplib::Result& reply, int status, const char* what) {
  if (!reply || reply->status != status) {
    std::fprintf(stderr, "%s failed: %s\n", what, reply ? reply->body.c_str() : "no answer");
    std::exit(1);
  }
}

// Runs before main sets the 50 ms latency, so the set-up is not slowed by it. Each fund and share
// has its fake market data in place before its holding is posted.
void seed(TestApp& test, MarketFake& market) {
  market.quote("USDTHB=X", 36.0);
  for (int i = 1; i <= PER_KIND; ++i) {
    std::string n = std::to_string(i);
    // The remainder picks the kind: 3, 6 to 99 give 33 properties, 1, 4 to 100 give 34 cash
    // holdings, and 2, 5 to 98 give 33 bonds.
    if (i % 3 == 0) {
      must(test.post("/api/portfolio/holdings", Json{{"asset_type", "real_estate"}, {"display_name", "Unit " + n},
                                                     {"quantity", 1}, {"avg_cost_native", 2000000 + i}}),
           201, "property");
    } else if (i % 3 == 1) {
      must(test.post("/api/portfolio/holdings", Json{{"asset_type", "cash"}, {"symbol", "C" + n}, {"display_name", "C" + n},
                                                     {"quantity", 50000 + i}, {"avg_cost_native", 1}}),
           201, "cash");
    } else {
      must(test.post("/api/portfolio/holdings", Json{{"asset_type", "thai_bond"}, {"symbol", "B" + n},
                                                     {"display_name", "B" + n}, {"quantity", 100}, {"avg_cost_native", 1000}}),
           201, "bond");
    }
  }
  // Leases on the properties (ids 3, 6, ...).
  for (int id = 3; id <= PER_KIND; id += 3) {
    // Relies on the loop above being the first to create holdings, so that the i-th post gets id
    // i. A holding created earlier, or a changed order of kinds, would hang these leases on cash
    // or bonds.
    must(test.post("/api/portfolio/lease-contracts",
                   Json{{"holding_id", id}, {"start_date", "2026-01-01"}, {"rent_monthly", 15000}}),
         200, "lease");
  }
  const char* names[] = {"NVIDIA Corp", "Microsoft", "Apple Inc", "Global Bond Fund", "Thai Bank PCL"};
  {
    // The block ends the session before the fund holdings are posted through the app. The
    // fund_master rows go in first because those holdings refer to them by proj_id and class.
    nuvra::Session session = test.app().db().session();
    for (int i = 1; i <= PER_KIND; ++i) {
      std::string proj = fmt::format("P{}", i);
      auto statement = session.prepare(
          "INSERT INTO fund_master (proj_id, proj_abbr_name, fund_class_name, last_refreshed_at) VALUES (?, ?, 'A', "
          "'2026-05-01 00:00:00.000000')");
      statement.bind(1, proj).bind(2, proj + "-ABBR");
      statement.run();
    }
  }
  for (int i = 1; i <= PER_KIND; ++i) {
    std::string proj = fmt::format("P{}", i);
    // NAVs run from 10 to 16: fund 6 gets 16 and fund 7 gets 10.
    market.nav(proj, "A", 10.0 + i % 7);
    Json top5 = Json::array();
    for (int k = 0; k < 5; ++k) {
      // Every fund holds the same five names, rotated by its number, with weights 20, 18, 16, 14
      // and 12. Fund 1 therefore starts with Microsoft at 20 and ends with NVIDIA Corp at 12.
      top5.push_back(Json{{"asset_seq", k + 1}, {"asset_name", names[(i + k) % 5]}, {"asset_ratio", 20.0 - k * 2},
                          {"start_date", "2026-04-01"}, {"end_date", "2026-04-30"}});
    }
    market.factsheet(proj, "factsheet/top5-holdings", top5);
    // The remainder is taken before the multiplication, so fees run from 0.5 to 1.4; fund 13 gets
    // 0.5 + 3 x 0.1 = 0.8.
    market.factsheet(proj, "factsheet/fees",
                     Json::array({Json{{"fee_type_desc", "Total Fee and Expense"}, {"actual_value", 0.5 + i % 10 * 0.1},
                                       {"rate", nullptr}, {"start_date", "2026-04-01"}, {"end_date", "2026-04-30"}}}));
    must(test.post("/api/portfolio/holdings", Json{{"asset_type", "mutual_fund"}, {"symbol", fmt::format("F{}", i)},
                                                   {"display_name", fmt::format("Fund {}", i)}, {"proj_id", proj},
                                                   {"fund_class_name", "A"}, {"quantity", 1000 + i}, {"avg_cost_native", 10}}),
         201, "fund");
  }
  const char* sectors[] = {"Technology", "Healthcare", "Financial Services", "Energy"};
  for (int i = 1; i <= PER_KIND; ++i) {
    std::string ticker = "US" + std::to_string(i);
    market.quote(ticker, 50.0 + i);
    // The four sectors get 25 shares each; US1 falls in Healthcare and US4 in Technology.
    market.quote_summary(ticker, Json{{"assetProfile", {{"sector", sectors[i % 4]}}}});
    must(test.post("/api/portfolio/holdings", Json{{"asset_type", "us_equity"}, {"symbol", ticker}, {"display_name", ticker},
                                                   {"native_ccy", "USD"}, {"quantity", 10 + i}, {"avg_cost_native", 50}}),
         201, "share");
  }
}

struct Figures {
  double p50 = 0, p99 = 0;
};

// Sorts its own copy and picks by rank without interpolating. It needs at least one sample. With
// 100 samples p99 is index 99, the slowest one; with 800 it is index 792, which leaves seven
// slower.
Figures percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
  return {at(0.50), at(0.99)};
}

// The outer vector has its full size before a thread starts and each thread appends to its own
// list, so no lock is needed. The lists are merged after the joins, and the percentiles cover the
// requests of all clients together.
Figures load(TestApp& test, const std::string& path, int clients, int per_client) {
  std::vector<std::vector<double>> per_thread(clients);
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([&, t] {
      auto client = test.client();
      for (int i = 0; i < per_client; ++i) {
        auto begin = steady_clock::now();
        auto reply = client.Get(path.c_str());
        // The clock is read before the status check. A failed GET is reported on stderr, but its
        // time stays in the samples and the run goes on.
        per_thread[t].push_back(duration<double, std::milli>(steady_clock::now() - begin).count());
        if (!reply || reply->status != 200) std::fprintf(stderr, "GET %s failed\n", path.c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> samples;
  for (auto& list : per_thread) samples.insert(samples.end(), list.begin(), list.end());
  return percentiles(samples);
}

}  // namespace

int main(int argc, char** argv) {
  int per_client = 100;
  if (argc > 1) {
    // Text that is not a number reads as 0, and zero or less keeps the default, so percentiles
    // never gets an empty list.
    int asked = std::atoi(argv[1]);
    if (asked > 0) per_client = asked;
  }
  // Line buffering shows each figure as soon as it is ready, even when the output goes to a pipe
  // or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  MarketFake market;
  nuvra::testing::TestAppOptions options;
  options.environment = market.environment();
  TestApp test(options);
  nuvra::init_logging(nuvra::LogLevel::error);
  seed(test, market);
  market.upstream().set_latency(milliseconds(50));
  auto start = steady_clock::now();
  // Valuing the holdings here keeps that first pass, with its delayed replies, out of the cold
  // /sectors time measured next.
  must(test.get("/api/portfolio/summary"), 200, "first summary");
  std::printf("valuation of 300 holdings (cold, 50 ms fakes): %.0f ms\n",
              duration<double, std::milli>(steady_clock::now() - start).count());

  market.upstream().clear_requests();
  start = steady_clock::now();
  must(test.get("/api/portfolio/sectors"), 200, "cold sectors");
  double cold_ms = duration<double, std::milli>(steady_clock::now() - start).count();
  // The counts are read after the elapsed time is fixed, and before the next clear_requests wipes
  // them.
  int factsheet_calls = market.upstream().count_prefix(MarketFake::FUND_BASE_PATH);
  int profile_calls = market.upstream().count_prefix("/v10/finance/quoteSummary/");
  std::printf("cold GET /sectors: %.0f ms, upstream calls %d (factsheet sections %d, Yahoo profiles %d)\n", cold_ms,
              market.upstream().total(), factsheet_calls, profile_calls);
  // For instance, 200 factsheet calls would add 200 x 0.35 = 70 s.
  std::printf("  with a real clock the factsheet spacing adds about %.0f s (%d calls x %.2f s)\n",
              factsheet_calls * FACTSHEET_SPACING_S, factsheet_calls, FACTSHEET_SPACING_S);
  market.upstream().clear_requests();
  start = steady_clock::now();
  must(test.get("/api/portfolio/sectors"), 200, "second sectors");
  std::printf("second GET /sectors: %.1f ms, upstream calls %d\n",
              duration<double, std::milli>(steady_clock::now() - start).count(), market.upstream().total());
  // Asked once before the counters are reset, so look-ups made by a first /funds/insights call are
  // not charged to the warm phase.
  must(test.get("/api/portfolio/funds/insights"), 200, "insights");

  const char* paths[] = {"/api/portfolio/rebalance", "/api/portfolio/health", "/api/portfolio/sectors",
                         "/api/portfolio/funds/insights", "/api/portfolio/funds/ter"};
  market.upstream().clear_requests();
  // The counter is not reset, so the last line prints the difference from this value.
  int recomputes = test.app().service<nuvra::PortfolioCache>().recompute_count();
  for (const char* path : paths) {
    Figures one = load(test, path, 1, per_client);
    Figures eight = load(test, path, 8, per_client);
    // Skips the 14 characters of /api/portfolio, leaving for example /rebalance.
    std::printf("warm GET %-30s 1 client p50 %6.2f ms p99 %6.2f ms | 8 clients p50 %6.2f ms p99 %6.2f ms\n",
                path + 14, one.p50, one.p99, eight.p50, eight.p99);
  }
  std::printf("warm phase: upstream calls %d, recomputes %d\n", market.upstream().total(),
              test.app().service<nuvra::PortfolioCache>().recompute_count() - recomputes);
  return 0;
}
