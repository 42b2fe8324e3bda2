// Shared by the benchmarks: the whole application with the real clock serving on
// 127.0.0.1 (so provider throttles really wait), percentiles of a list of samples, and
// keep-alive clients.
#pragma once

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "context/app.h"
#include "core/logging.h"
#include "http/server.h"
#include "support/market_fake.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"

namespace nuvra::bench {

// Starts a whole application and its HTTP server inside the benchmark process and gives callers
// the means to fill it, call it and sum up timings. BenchApp owns the app, the server and the
// server's thread; its constructor returns once the server is running, and its destructor takes
// them down in the opposite order. Holdings enter either through the HTTP API, one request per
// holding, or in bulk through SQL followed by a cache invalidation. build_mixed pairs the holdings
// it creates with prices on a MarketFake, which the caller must also have wired into the app's
// environment; exchange rates come separately from serve_fx.
inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Percentiles {
  double p50 = 0, p90 = 0, p95 = 0, p99 = 0, p999 = 0, mean = 0, max = 0;
  std::vector<double> samples;  // sorted
};

// Takes the samples by value because it sorts them, then moves the sorted list into the result. An
// empty list returns early with all figures zero, which also keeps the mean from dividing by zero
// and back() from reading an empty vector.
inline Percentiles percentiles(std::vector<double> samples) {
  Percentiles result;
  if (samples.empty()) return result;
  std::sort(samples.begin(), samples.end());
  // Nearest-rank lookup without interpolation: the index is q times the count, rounded down and
  // capped at the last element. With 10 samples p50 reads index 5, the sixth smallest, and p95
  // reads index 9, the largest. Up to 1,000 samples, p999 is the same value as max.
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
  result.p50 = at(0.50);
  result.p90 = at(0.90);
  result.p95 = at(0.95);
  result.p99 = at(0.99);
  result.p999 = at(0.999);
  result.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  result.max = samples.back();
  result.samples = std::move(samples);
  return result;
}

// TCP_NODELAY sends small requests at once, so Nagle's algorithm adds no wait to the measured
// latency. The read timeout is 300 seconds, which leaves room for requests held back by throttles.
inline httplib::Client keep_alive_client(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(300, 0);
  return client;
}

// On Linux ru_maxrss is in KiB and is a high-water mark for the process so far. It does not drop
// when memory is freed, so it says nothing about current use.
inline long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class BenchApp {
 public:
  // `data_dir`: an existing folder to serve (default: a fresh one); `environment` is added
  // to the hermetic one.
  explicit BenchApp(const Environment& environment = {}, std::optional<fs::path> data_dir = {}) {
    init_logging(LogLevel::error);
    fs::path folder = data_dir ? *data_dir : folder_.path() / "data";
    auto merged = testing::hermetic_environment(folder);
    // Entries from the caller are written last and therefore win over hermetic ones with the same
    // key.
    for (const auto& [key, value] : environment) merged[key] = value;
    app_ = std::make_unique<App>(Config::load(merged, {}), std::make_shared<SystemClock>(),
                                 std::make_shared<SystemRandom>(), std::make_shared<CurlHttpClient>());
    server_ = std::make_unique<HttpServer>(*app_);
    // Port 0 lets the system pick a free port. Binding happens here, before the thread starts, so
    // port_ is already set when clients ask for it.
    port_ = server_->bind(0);
    app_->start();
    thread_ = std::thread([this] { server_->run(); });
    while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BenchApp() {
    // Stopping the server lets run() return, which join() waits for. The app is stopped last, so
    // no request is still being handled by an app that has shut down.
    server_->stop();
    thread_.join();
    app_->stop();
  }

  App& app() { return *app_; }
  int port() const { return port_; }
  PortfolioCache& cache() { return app_->service<PortfolioCache>(); }
  httplib::Client client() const { return keep_alive_client(port_); }
  // Opens a new connection for each call and ends the whole program on any status but 201, so a
  // benchmark never runs on a half-built portfolio. Returns 0 if the reply holds no id.
  std::int64_t create(const Json& body) {
    auto reply = client().Post("/api/portfolio/holdings", dump_json(body), "application/json");
    if (!reply || reply->status != 201) {
      std::fprintf(stderr, "create failed: %s\n", reply ? reply->body.c_str() : "no reply");
      std::exit(1);
    }
    return parse_json(reply->body)->value("id", std::int64_t{0});
  }
  // The class is fixed to 'A', the same class build_mixed uses for its NAVs and fund holdings.
  void add_fund_master(const std::string& proj_id) {
    Session session = app_->db().session();
    auto statement = session.prepare(
        "INSERT INTO fund_master (proj_id, fund_class_name, last_refreshed_at) VALUES (?, 'A', '2026-01-01 00:00:00')");
    statement.bind(1, proj_id).run();
  }
  // `count` bonds and cash holdings (alternating) written straight into the database;
  // returns the id of the last cash holding.
  std::int64_t insert_bonds_and_cash(int count) {
    std::int64_t cash_id = 0;
    Session session = app_->db().session();
    session.write([&] {
      auto insert = session.prepare(
          "INSERT INTO holdings (asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy, coupon_rate, "
          "face_value, interest_rate_pct, accrued_interest, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'THB', ?, ?, ?, 0, "
          "'2026-05-01 00:00:00', '2026-05-01 00:00:00')");
      for (int i = 0; i < count; ++i) {
        // Even indexes become bonds and odd ones cash: a count of 5 gives bonds at 0, 2 and 4 and
        // cash at 1 and 3. A count below 2 writes no cash, and the function returns 0.
        bool bond = i % 2 == 0;
        insert.reset();
        insert.bind(1, bond ? "thai_bond" : "cash").bind(2, (bond ? "BOND" : "CASH") + std::to_string(i));
        insert.bind(3, bond ? "Bond" : "Cash").bind(4, bond ? 100.0 : 10000.0).bind(5, bond ? 1000.0 : 1.0);
        // Both branches bind parameters 6 to 8, so a rate or face value from the previous row
        // cannot carry over into a row of the other kind.
        if (bond) {
          insert.bind(6, 3.1).bind(7, 1000.0).bind(8, null_value);
        } else {
          insert.bind(6, null_value).bind(7, null_value).bind(8, 1.5);
        }
        insert.run();
        if (!bond) cash_id = session.last_insert_id();
      }
    });
    // The rows did not pass through the API, so the cached holdings are dropped here, after the
    // write; otherwise later reads could miss the new rows.
    cache().invalidate_holdings_cache();
    return cash_id;
  }

 private:
  // Members are destroyed in reverse order: the server goes before the app it refers to, and the
  // temporary folder goes last, after the app that uses files in it.
  testing::TempDir folder_;
  std::unique_ptr<App> app_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// The warm currencies' rates on the fake Yahoo.
inline void serve_fx(testing::MarketFake& market) {
  const std::pair<const char*, double> rates[] = {{"USD", 36.1}, {"EUR", 39.0}, {"GBP", 45.5}, {"JPY", 0.24},
                                                  {"CNY", 5.0},  {"HKD", 4.6},  {"SGD", 26.8}, {"AUD", 23.5}};
  // USD becomes the symbol USDTHB=X with the price 36.1, that is, baht for one unit of the
  // currency.
  for (const auto& [currency, rate] : rates) market.quote(std::string(currency) + "THB=X", rate);
}

// 20 funds, 20 US shares, 10 Thai shares, 5 SG shares, 3 cash, 1 gold, 1 property;
// returns the id of the last cash holding.
inline std::int64_t build_mixed(BenchApp& bench, testing::MarketFake& market) {
  std::int64_t cash_id = 0;
  for (int i = 0; i < 20; ++i) {
    std::string proj = "PJ" + std::to_string(i);
    market.nav(proj, "A", 10.0 + i);
    bench.add_fund_master(proj);
    bench.create({{"asset_type", "mutual_fund"}, {"symbol", "FUND" + std::to_string(i)}, {"display_name", proj},
                  {"proj_id", proj}, {"fund_class_name", "A"}, {"quantity", 1000}, {"avg_cost_native", 10}});
  }
  // Sets the quote before creating the holding, so a price is there from the first lookup. Cost is
  // 90% of the price: a share quoted at 100 costs 90 and shows a gain of about 11%.
  auto share = [&](const std::string& type, const std::string& symbol, const char* currency, double price) {
    market.quote(symbol, price);
    bench.create({{"asset_type", type}, {"symbol", symbol}, {"display_name", symbol}, {"native_ccy", currency},
                  {"quantity", 10}, {"avg_cost_native", price * 0.9}});
  };
  for (int i = 0; i < 20; ++i) share("us_equity", "US" + std::to_string(i), "USD", 100 + i);
  for (int i = 0; i < 10; ++i) share("thai_equity", "TH" + std::to_string(i) + ".BK", "THB", 30 + i);
  for (int i = 0; i < 5; ++i) share("sg_equity", "SG" + std::to_string(i) + ".SI", "SGD", 20 + i);
  for (int i = 0; i < 3; ++i) {
    cash_id = bench.create({{"asset_type", "cash"}, {"symbol", "CASH" + std::to_string(i)}, {"display_name", "Cash"},
                            {"quantity", 100000}, {"avg_cost_native", 1}, {"interest_rate_pct", 1.25}});
  }
  market.gold(41250, 40500);
  bench.create({{"asset_type", "gold_physical"}, {"symbol", "GOLD"}, {"display_name", "Gold"}, {"quantity", 2}});
  bench.create({{"asset_type", "real_estate"}, {"display_name", "Condo"}, {"quantity", 1}, {"avg_cost_native", 3e6}});
  return cash_id;
}

}  // namespace nuvra::bench
