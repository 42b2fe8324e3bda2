// Pricing 60 holdings through the market-data providers against fake upstreams that answer
// after 150 ms: 20 funds (NAV via the proxy), 35 listed tickers and 4 exchange rates (Yahoo)
// and 1 gold holding (the gold feed), on 8 pricing threads as the portfolio recompute does.
//
// Reports wall time and upstream calls for a cold pass (empty caches) and a warm pass (right
// after). Goals: the warm pass makes zero upstream calls; the cold pass is bounded by the
// throttles (the gaps between call starts: max(19 × 0.35 s, 38 × 0.25 s) = 9.5 s, plus one
// round trip), not by 60 serial round trips through the throttles (≈ 60 × 0.15 s on top of
// the spacing).
//
// A small load program rather than a Google Benchmark loop: a cold pass exists only once.
// Accepts and ignores Google Benchmark flags, so bench/run_all.sh can run it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "context/app.h"
#include "core/logging.h"
#include "providers/fund_nav_provider.h"
#include "providers/gold_provider.h"
#include "providers/quote_provider.h"
#include "support/fake_upstream.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace {

using namespace std::chrono;
using nuvra::Json;

enum class Kind { fund, ticker, fx, gold };
struct Holding {
  Kind kind;
  std::string symbol;
};

// "TH3.BK": built with append (GCC 12 warns falsely on literal + temporary string).
std::string named(const char* prefix, int index, const char* suffix = "") {
  return std::string(prefix).append(std::to_string(index)).append(suffix);
}

std::vector<Holding> portfolio() {
  std::vector<Holding> holdings;
  for (int index = 0; index < 20; ++index) holdings.push_back({Kind::fund, named("M", 1000 + index)});
  for (int index = 0; index < 20; ++index) holdings.push_back({Kind::ticker, named("US", index)});
  for (int index = 0; index < 10; ++index) holdings.push_back({Kind::ticker, named("TH", index, ".BK")});
  for (int index = 0; index < 5; ++index) holdings.push_back({Kind::ticker, named("SG", index, ".SI")});
  for (const char* pair : {"USDTHB=X", "SGDTHB=X", "EURTHB=X", "JPYTHB=X"}) holdings.push_back({Kind::fx, pair});
  holdings.push_back({Kind::gold, "gold"});
  return holdings;
}

Json chart_body(double price) {
  return Json{{"chart",
               {{"result", Json::array({Json{{"meta", {{"regularMarketPrice", price}, {"gmtoffset", 0}}},
                                             {"timestamp", Json::array({1779321600})},
                                             {"indicators", {{"quote", Json::array({Json{{"close", Json::array({price})}}})}}}}})},
                {"error", nullptr}}}};
}

struct Pass {
  double wall_seconds = 0;
  int priced = 0;
  int proxy_calls = 0, yahoo_calls = 0, gold_calls = 0;
};

Pass price_all(nuvra::App& app, const std::vector<Holding>& holdings, nuvra::testing::FakeUpstream& proxy,
               nuvra::testing::FakeUpstream& yahoo, nuvra::testing::FakeUpstream& gold) {
  int proxy_before = proxy.total(), yahoo_before = yahoo.total(), gold_before = gold.total();
  std::atomic<std::size_t> next{0};
  std::atomic<int> priced{0};
  auto started = steady_clock::now();
  std::vector<std::thread> pool;
  for (int worker = 0; worker < 8; ++worker) {
    pool.emplace_back([&] {
      for (std::size_t index = next++; index < holdings.size(); index = next++) {
        const Holding& holding = holdings[index];
        bool ok = false;
        switch (holding.kind) {
          case Kind::fund:
            ok = app.service<nuvra::FundNavProvider>().get_latest_nav(holding.symbol, std::string("A")).has_value();
            break;
          case Kind::ticker: ok = app.service<nuvra::QuoteProvider>().get_price(holding.symbol).has_value(); break;
          case Kind::fx: ok = app.service<nuvra::QuoteProvider>().get_fx(holding.symbol).has_value(); break;
          case Kind::gold: ok = app.service<nuvra::GoldProvider>().thai_gold_buy_baht().has_value(); break;
        }
        if (ok) ++priced;
      }
    });
  }
  for (auto& thread : pool) thread.join();
  Pass pass;
  pass.wall_seconds = duration<double>(steady_clock::now() - started).count();
  pass.priced = priced;
  pass.proxy_calls = proxy.total() - proxy_before;
  pass.yahoo_calls = yahoo.total() - yahoo_before;
  pass.gold_calls = gold.total() - gold_before;
  return pass;
}

void report(const char* name, const Pass& pass, std::size_t holdings) {
  std::printf("%-5s wall %9.3f s  priced %d/%zu  upstream calls: proxy %d, yahoo %d, gold %d (total %d)\n", name,
              pass.wall_seconds, pass.priced, holdings, pass.proxy_calls, pass.yahoo_calls, pass.gold_calls,
              pass.proxy_calls + pass.yahoo_calls + pass.gold_calls);
}

}  // namespace

int main() {
  nuvra::init_logging(nuvra::LogLevel::error);
  nuvra::testing::FakeUpstream proxy, yahoo, gold;
  auto holdings = portfolio();
  proxy.json("/sec/v2/fund/daily-info/nav",
             Json{{"items", Json::array({Json{{"nav_date", "2026-05-20"}, {"last_val", 12.3456}},
                                         Json{{"nav_date", "2026-05-19"}, {"last_val", 12.3}}})}});
  for (const auto& holding : holdings) {
    if (holding.kind == Kind::ticker || holding.kind == Kind::fx) {
      yahoo.json(std::string("/v8/finance/chart/").append(holding.symbol), chart_body(100.0));
    }
  }
  gold.json("/thai-gold-api/latest",
            Json{{"response", {{"update_time", "09:30"}, {"price", {{"gold", {{"buy", "40,000"}, {"sell", "41,000"}}},
                                                                  {"gold_bar", {{"buy", "40,500"}, {"sell", "40,600"}}}}}}}});
  for (auto* upstream : {&proxy, &yahoo, &gold}) upstream->set_latency(milliseconds(150));

  std::printf("pricing %zu holdings on 8 threads, upstream latency 150 ms\n", holdings.size());
  // 20 NAV calls and 39 Yahoo calls: the floor is the gaps between their starts.
  std::printf("throttle floor: max(19 x 0.35 s, 38 x 0.25 s) = %.2f s (+ one 0.15 s round trip)\n",
              std::max(19 * 0.35, 38 * 0.25));
  // Grouped by asset type (funds first, as sorted views come) the pool's threads all wait
  // on the NAV throttle before any reaches Yahoo; interleaved, the two throttles overlap.
  std::vector<Holding> interleaved;
  std::vector<Holding> funds(holdings.begin(), holdings.begin() + 20), others(holdings.begin() + 20, holdings.end());
  for (std::size_t index = 0; index < others.size(); ++index) {
    if (index % 2 == 0 && index / 2 < funds.size()) interleaved.push_back(funds[index / 2]);
    interleaved.push_back(others[index]);
  }
  for (const auto& [order_name, order] : {std::pair{"grouped by type", holdings}, std::pair{"interleaved", interleaved}}) {
    nuvra::testing::TempDir data;
    nuvra::Environment environment = nuvra::testing::hermetic_environment(data.path() / "data");
    environment["MARKET_DATA_PROXY_URL"] = proxy.url();
    environment["YAHOO_FINANCE_URL"] = yahoo.url();
    environment["THAI_GOLD_FEED_URL"] = gold.url();
    nuvra::App app(nuvra::Config::load(environment, {}), std::make_shared<nuvra::SystemClock>(),
                   std::make_shared<nuvra::SystemRandom>(), std::make_shared<nuvra::CurlHttpClient>());
    std::printf("-- order: %s\n", order_name);
    report("cold", price_all(app, order, proxy, yahoo, gold), order.size());
    report("warm", price_all(app, order, proxy, yahoo, gold), order.size());
    app.stop();
  }
  return 0;
}
