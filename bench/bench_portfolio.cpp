// Portfolio valuation figures, against fake market data on loopback with a set latency:
//  - cold recompute (GET /summary?fresh=true with cold provider caches): wall time and
//    upstream calls per type, for ~60 mixed holdings;
//  - warm GET /summary latency with 8 concurrent keep-alive clients (goal: p99 < 2 ms,
//    independent of upstream latency), at two upstream latencies;
//  - read after write: POST .../buy then GET /summary, mean and p95 of the GET;
//  - 8 concurrent fresh=true reads (they queue behind the compute lock);
//  - the same for a 500-holding portfolio of bonds and cash (no network).
// The app runs in-process with the real clock, so provider throttles really wait.
//
// Usage: bench_portfolio [latency_ms=150] [warm_requests=2000]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_app.h"
#include "support/market_fake.h"

namespace {

using namespace std::chrono;
using nuvra::App;
using nuvra::Json;
using nuvra::bench::BenchApp;
using nuvra::bench::build_mixed;
using nuvra::bench::serve_fx;
using nuvra::bench::milliseconds_since;
using nuvra::bench::peak_rss_kib;
using nuvra::bench::percentiles;
using nuvra::testing::MarketFake;

// Fills a portfolio, then drives the app over HTTP and prints how long the replies took. The
// passes share one app and its caches, so their order matters: the cold pass comes first, before
// any other summary request, and the warm, write and queued passes build on what it left. A
// builder hands back the id of a cash holding, which the write pass buys into and looks for in
// later summaries. Recompute counts are differences of the cache's running counter, and upstream
// calls come from the fake market's request log.
std::int64_t build_bonds_and_cash(BenchApp& bench, int count) {
  std::int64_t cash_id = 0;
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      bench.create({{"asset_type", "thai_bond"}, {"symbol", "BOND" + std::to_string(i)}, {"display_name", "Bond"},
                    {"quantity", 100}, {"avg_cost_native", 1000}, {"coupon_rate", 3.1}, {"face_value", 1000}});
    } else {
      cash_id = bench.create({{"asset_type", "cash"}, {"symbol", "CASH" + std::to_string(i)}, {"display_name", "Cash"},
                              {"quantity", 10000}, {"avg_cost_native", 1}, {"interest_rate_pct", 1.5}});
    }
  }
  return cash_id;
}

// Exchange rates and tickers share the chart endpoint, so the pair's suffix tells them apart: a
// path ending in USDTHB=X adds to fx, one ending in US3 to tickers. Unmatched paths land in
// `other`, so the five figures add up to the whole log.
void report_upstream_calls(MarketFake& market) {
  int fx = 0, tickers = 0, navs = 0, gold = 0, other = 0;
  for (const auto& request : market.upstream().requests()) {
    if (request.path.rfind("/v8/finance/chart/", 0) == 0) {
      (request.path.find("THB=X") != std::string::npos ? fx : tickers) += 1;
    } else if (request.path == MarketFake::NAV_PATH) {
      navs++;
    } else if (request.path == MarketFake::GOLD_PATH) {
      gold++;
    } else {
      other++;
    }
  }
  std::printf("  upstream calls: fx %d, tickers %d, fund NAV %d, gold %d, other %d\n", fx, tickers, navs, gold, other);
}

void cold_recompute(BenchApp& bench, MarketFake& market) {
  // Drops the calls logged while the portfolio was built, which would otherwise be counted as part
  // of the recompute.
  market.upstream().clear_requests();
  auto client = bench.client();
  auto start = steady_clock::now();
  auto reply = client.Get("/api/portfolio/summary?fresh=true");
  double elapsed = milliseconds_since(start);
  std::printf("  cold recompute (fresh=true, cold provider caches): %.0f ms, status %d, %zu bytes\n", elapsed,
              reply ? reply->status : 0, reply ? reply->body.size() : 0);
  report_upstream_calls(market);
}

// The clients draw from one shared budget rather than a fixed share apiece, so a slow one doesn't
// leave the others idle. The priming GET comes before the recompute counter is read, which keeps
// its own recompute out of the printed difference.
void warm_latency(BenchApp& bench, int requests, const char* label) {
  bench.client().Get("/api/portfolio/summary");  // make sure a payload is cached
  // One list per thread, sized up front: the threads append without a lock, and the outer vector
  // must not grow while they run.
  std::vector<std::vector<double>> per_thread(8);
  std::atomic<int> next{0};
  int before = bench.cache().recompute_count();
  auto start = steady_clock::now();
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      auto client = bench.client();
      // fetch_add returns the old value, so with 2000 requests the tickets 0 to 1999 are served
      // and a client stops at its first ticket past them.
      while (next.fetch_add(1) < requests) {
        auto begin = steady_clock::now();
        auto reply = client.Get("/api/portfolio/summary");
        if (!reply || reply->status != 200) std::fprintf(stderr, "warm GET failed\n");
        per_thread[t].push_back(duration<double, std::micro>(steady_clock::now() - begin).count());
      }
    });
  }
  for (auto& client : clients) client.join();
  double wall = milliseconds_since(start);
  std::vector<double> samples;
  for (auto& list : per_thread) samples.insert(samples.end(), list.begin(), list.end());
  auto figures = percentiles(samples);
  std::printf("  warm GET /summary, 8 clients, %d requests (%s): p50 %.0f us, p99 %.0f us, max %.0f us, %.0f req/s, "
              "recomputes %d\n",
              requests, label, figures.p50, figures.p99, figures.max, requests / (wall / 1000.0),
              bench.cache().recompute_count() - before);
}

// Compares the quantity shown in the summary with one counted here. A buy adds one unit, so a
// start of 10000 expects 10001, then 10002; whole numbers this small are exact in a double, so
// plain inequality is enough.
void read_after_write(BenchApp& bench, std::int64_t cash_id, int rounds) {
  auto client = bench.client();
  std::vector<double> reads, writes;
  double expected_quantity = 0;
  {
    auto reply = client.Get("/api/portfolio/summary");
    for (const auto& view : (*nuvra::parse_json(reply->body))["holdings"]) {
      if (view["id"] == cash_id) expected_quantity = view["quantity"];
    }
  }
  int stale = 0;
  for (int i = 0; i < rounds; ++i) {
    auto begin = steady_clock::now();
    client.Post("/api/portfolio/holdings/" + std::to_string(cash_id) + "/buy",
                R"({"order_date":"2026-05-21","units":1,"nav_used":1})", "application/json");
    writes.push_back(milliseconds_since(begin));
    expected_quantity += 1;
    // Restarting the clock keeps the buy out of the read's sample.
    begin = steady_clock::now();
    auto reply = client.Get("/api/portfolio/summary");
    reads.push_back(milliseconds_since(begin));
    for (const auto& view : (*nuvra::parse_json(reply->body))["holdings"]) {
      if (view["id"] == cash_id && view["quantity"] != expected_quantity) stale++;
    }
  }
  auto read = percentiles(reads);
  auto write = percentiles(writes);
  std::printf("  read after write (%d x buy then GET /summary): GET mean %.1f ms, p95 %.1f ms; buy mean %.1f ms; stale reads %d\n",
              rounds, read.mean, read.p95, write.mean, stale);
}

void queued_fresh_reads(BenchApp& bench) {
  int before = bench.cache().recompute_count();
  auto start = steady_clock::now();
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] { bench.client().Get("/api/portfolio/summary?fresh=true"); });
  }
  for (auto& client : clients) client.join();
  std::printf("  8 concurrent fresh=true reads: %.0f ms wall, %d recomputes (one at a time)\n", milliseconds_since(start),
              bench.cache().recompute_count() - before);
}


}  // namespace

int main(int argc, char** argv) {
  std::vector<int> numbers;  // flags such as --benchmark_counters_tabular (run_all.sh) are ignored
  for (int i = 1; i < argc; ++i) {
    // Positions are counted after flags are dropped: `300 --x 500` means 300 ms latency and 500
    // warm requests.
    if (std::string(argv[i]).rfind("--", 0) != 0) numbers.push_back(std::atoi(argv[i]));
  }
  int latency_ms = numbers.size() > 0 ? numbers[0] : 150;
  int warm_requests = numbers.size() > 1 ? numbers[1] : 2000;
  {
    std::printf("== 60 mixed holdings, upstream latency %d ms\n", latency_ms);
    // Declared before the app and so destroyed after it: the app has its upstream until it is
    // gone.
    MarketFake market;
    serve_fx(market);
    BenchApp bench(market.environment());
    std::int64_t cash_id = build_mixed(bench, market);
    // Raised after the holdings exist, so that building them isn't slowed down.
    market.upstream().set_latency(milliseconds(latency_ms));
    cold_recompute(bench, market);
    warm_latency(bench, warm_requests, ("upstream " + std::to_string(latency_ms) + " ms").c_str());
    // 600 ms by default. A warm read that depended on the upstream would differ from the row
    // before.
    market.upstream().set_latency(milliseconds(latency_ms * 4));
    warm_latency(bench, warm_requests, ("upstream " + std::to_string(latency_ms * 4) + " ms").c_str());
    market.upstream().set_latency(milliseconds(latency_ms));
    read_after_write(bench, cash_id, 50);
    queued_fresh_reads(bench);
  }
  {
    std::printf("== 500 holdings (bonds and cash, no network)\n");
    MarketFake market;
    serve_fx(market);
    BenchApp bench(market.environment());
    std::int64_t cash_id = build_bonds_and_cash(bench, 500);
    cold_recompute(bench, market);
    warm_latency(bench, warm_requests, "no network");
    read_after_write(bench, cash_id, 50);
    queued_fresh_reads(bench);
  }
  // The peak belongs to the process, so it covers both portfolios and the fake servers too.
  std::printf("peak RSS: %ld MiB\n", peak_rss_kib() / 1024);
  return 0;
}
