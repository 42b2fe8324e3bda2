// Property and side-ledger figures, in-process against fake market data on loopback:
//  - the recompute of a portfolio with many leased properties (the rent figures come from
//    three bulk queries, whatever the number of properties);
//  - pay-period and undo with a cached payload while every upstream reply takes 30 s:
//    latency of the write and of the next GET /summary, and the upstream calls they make
//    (goal: < 100 ms, zero calls);
//  - the asset-event and expense-event feeds over a full set of ledgers.
//
// Usage: bench_property [properties=200] [rounds=200]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include "core/logging.h"
#include "support/market_fake.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"

namespace {

using namespace std::chrono;
using nuvra::Json;
using nuvra::testing::MarketFake;
using nuvra::testing::TestApp;

// Builds a large property portfolio through the HTTP API, then times requests against it, ending
// the process at the first reply without the expected status. Samples are reduced to a median, a
// p99 and a mean. The order in `main` carries the result: summaries are computed while the
// upstream is fast, and then it is made 30 s slow, so that a write or read waiting on it would
// stand out. Payments are made first and undone afterwards, over the same leases in the same
// order.
struct Timing {
  double p50 = 0, p99 = 0, mean = 0;
};

// Takes the samples by value because it sorts them. Percentiles are picked elements, without
// interpolation: 200 samples give index 100 for p50 and 198 for p99, while for 10 samples the p99
// is index 9, the slowest run. No samples give zeros.
Timing timing_of(std::vector<double> samples) {
  Timing result;
  if (samples.empty()) return result;
  std::sort(samples.begin(), samples.end());
  result.p50 = samples[samples.size() / 2];
  result.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  result.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / samples.size();
  return result;
}

double ms_since(steady_clock::time_point start) { return duration<double, std::milli>(steady_clock::now() - start).count(); }

// Accepts status 200 alone, so creating a holding, which answers 201, goes through `create`
// instead. Exiting here keeps a failed request from being timed as a quick one.
Json must(const httplib::Result& reply, const char* what) {
  if (!reply || reply->status != 200) {
    std::fprintf(stderr, "%s failed: %s\n", what, reply ? reply->body.c_str() : "no reply");
    std::exit(1);
  }
  return nuvra::testing::body_of(reply);
}

std::int64_t create(TestApp& app, const Json& body) {
  auto reply = app.post("/api/portfolio/holdings", body);
  if (!reply || reply->status != 201) {
    std::fprintf(stderr, "create failed\n");
    std::exit(1);
  }
  return nuvra::testing::body_of(reply)["id"];
}

// `count` leased properties, each with 12 paid periods and 3 linked costs, 20 US shares,
// and 50 each of reminders, receivables, liabilities and custom assets.
std::vector<std::int64_t> build(TestApp& app, MarketFake& market, int count) {
  // The rate and the share prices, 100 to 119, are registered before the shares that use them are
  // created.
  market.quote("USDTHB=X", 36.1);
  for (int i = 0; i < 20; ++i) {
    std::string symbol = "US" + std::to_string(i);
    market.quote(symbol, 100 + i);
    create(app, {{"asset_type", "us_equity"}, {"symbol", symbol}, {"display_name", symbol}, {"native_ccy", "USD"},
                 {"quantity", 10}, {"avg_cost_native", 90}});
  }
  std::vector<std::int64_t> leases;
  for (int i = 0; i < count; ++i) {
    std::int64_t holding = create(app, {{"asset_type", "real_estate"}, {"display_name", "Unit " + std::to_string(i)},
                                        {"quantity", 1}, {"avg_cost_native", 2e6 + i}});
    Json lease = must(app.post("/api/portfolio/lease-contracts",
                               {{"holding_id", holding}, {"start_date", "2025-05-31"}, {"rent_monthly", 15000 + i},
                                {"broker_fee", 12000}}),
                      "lease");
    std::int64_t lease_id = lease["id"];
    for (int p = 0; p < 12; ++p) must(app.post("/api/portfolio/lease-contracts/" + std::to_string(lease_id) + "/pay-period", Json::object()), "pay");
    for (int e = 0; e < 3; ++e) {
      must(app.post("/api/portfolio/expenses", {{"name", "cost"}, {"amount", 500 + e}, {"kind", e == 2 ? "annual" : "recurring"},
                                                {"next_due", "2026-01-05"}, {"linked_type", "holding"}, {"linked_id", holding}}),
           "expense");
    }
    leases.push_back(lease_id);
  }
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    must(app.post("/api/portfolio/misc/reminders", {{"title", "R" + n}, {"next_reminder_date", "2026-05-01"}, {"repeat_interval_days", 7}}), "reminder");
    // `1 + i % 31` spreads the days over a month: i = 30 gives day 31 and i = 31 starts again at
    // 1.
    must(app.post("/api/portfolio/misc/receivables", {{"name", "F" + n}, {"amount", 1000}, {"anchor_day", 1 + i % 31}}), "receivable");
    must(app.post("/api/portfolio/liabilities", {{"name", "L" + n}, {"outstanding_thb", 10000}, {"monthly_payment", 500}, {"due_day", 1 + i % 31}}), "liability");
    must(app.post("/api/portfolio/custom-assets", {{"ext_id", "vehicle"}, {"name", "C" + n}, {"value_thb", 100000},
                                                   {"custom_fields", {{"tax_expiry", "2026-09-01"}}},
                                                   {"custom_reminders", {{"oil", "2026-07-01"}}}}), "custom asset");
  }
  return leases;
}

// The clock runs around the whole callback, so with `must` inside, a sample includes turning the
// reply into Json as well as the round trip.
void timed(const char* label, int rounds, const std::function<void()>& work) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    auto start = steady_clock::now();
    work();
    samples.push_back(ms_since(start));
  }
  Timing t = timing_of(samples);
  std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms  mean %7.2f ms  (%d runs)\n", label, t.p50, t.p99, t.mean, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> numbers;  // flags such as --benchmark_counters_tabular (run_all.sh) are ignored
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--", 0) != 0) numbers.push_back(std::atoi(argv[i]));
  }
  int properties = numbers.size() > 0 ? numbers[0] : 200;
  int rounds = numbers.size() > 1 ? numbers[1] : 200;
  nuvra::init_logging(nuvra::LogLevel::error);
  // Must outlive the app, which is given its addresses; being declared first, it is destroyed
  // last.
  MarketFake market;
  nuvra::testing::TestAppOptions options;
  options.environment = market.environment();
  TestApp app(options);
  std::printf("== %d leased properties (12 paid periods, 3 costs each), 20 US shares, 50 of each side ledger\n", properties);
  auto leases = build(app, market, properties);

  auto& cache = app.app().service<nuvra::PortfolioCache>();
  auto start = steady_clock::now();
  Json payload = must(app.get("/api/portfolio/summary?fresh=true"), "summary");
  std::printf("  recompute (fresh=true, fast upstream):     %.0f ms, %zu holdings\n", ms_since(start),
              payload["holdings"].size());
  timed("GET /summary?fresh=true (warm providers)", 10, [&] { must(app.get("/api/portfolio/summary?fresh=true"), "summary"); });

  // Comes after the summaries above, since a recompute with empty provider caches would wait on
  // this delay. Clearing the log and noting the counter limit the closing figures to what follows.
  market.upstream().set_latency(seconds(30));
  market.upstream().clear_requests();
  int recomputes = cache.recompute_count();
  // Walks the leases in turn: 200 rounds over 200 leases pay one period on each, and 300 rounds
  // would pay a second on the first 100.
  std::size_t next = 0;
  timed("POST pay-period (upstream 30 s)", rounds, [&] {
    must(app.post("/api/portfolio/lease-contracts/" + std::to_string(leases[next++ % leases.size()]) + "/pay-period",
                  Json::object()),
         "pay");
  });
  timed("GET /summary after a payment", rounds, [&] { must(app.get("/api/portfolio/summary"), "summary"); });
  // Starting again at the first lease matches the undos to the payments made above, lease by
  // lease.
  next = 0;
  timed("DELETE payments/last (upstream 30 s)", rounds, [&] {
    must(app.del("/api/portfolio/lease-contracts/" + std::to_string(leases[next++ % leases.size()]) + "/payments/last"),
         "undo");
  });
  // Printed before the feeds are timed, so the counts cover the payments, the summary reads and
  // the undos and nothing later.
  std::printf("  upstream calls during pay and undo: %zu; recomputes: %d\n", market.upstream().requests().size(),
              cache.recompute_count() - recomputes);

  timed("GET /asset-events", 50, [&] { must(app.get("/api/portfolio/asset-events"), "asset events"); });
  timed("GET /expense-events", 50, [&] { must(app.get("/api/portfolio/expense-events"), "expense events"); });
  timed("GET /misc/receivables", 50, [&] { must(app.get("/api/portfolio/misc/receivables"), "receivables"); });

  // Linux gives ru_maxrss in KiB, hence the division by 1024.
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak RSS: %.1f MB\n", usage.ru_maxrss / 1024.0);
  // The app is destroyed on return, before the market. With the delay removed, a request made
  // during shutdown doesn't have to wait 30 s for its reply.
  market.upstream().set_latency(milliseconds(0));
  return 0;
}
