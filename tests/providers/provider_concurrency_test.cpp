// Eight pricing threads plus a request thread on the same providers, with the upstream
// failing every other call: no crash or race (run under the sanitizers), and every known
// value stays served.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "providers/fund_nav_provider.h"
#include "providers/gold_provider.h"
#include "providers/provider_test_harness.h"
#include "providers/quote_provider.h"

namespace nuvra::testing {
namespace {

// "T3", "F1": built without operator+ (GCC 12 warns falsely on literal + temporary).
std::string named(const char* prefix, int index) { return std::string(prefix).append(std::to_string(index)); }

// The interleaving differs from run to run, so no exact prices or counts are checked. The rule
// tested is that a ticker priced once keeps returning a price, whatever the upstream does
// afterwards.
TEST(ProviderConcurrency, PricingPoolAndRequestThreadsShareTheProviders) {
  ProviderHarness bench;
  // Shared by the six chart routes and the fund route, so which request fails depends on the order
  // in which threads arrive.
  std::atomic<int> served{0};
  auto flaky = [&served](double price) {
    // The price is captured by value because the handler runs long after flaky has returned; the
    // counter is captured by reference so that all handlers share it.
    return [&served, price](const httplib::Request&, httplib::Response& response) {
      if (served++ % 2 == 1) {
        response.status = 429;
        return;
      }
      response.set_content(dump_json(chart_reply(price, {price})), "application/json");
    };
  };
  for (int index = 0; index < 6; ++index) {
    bench.yahoo.on("GET", std::string("/v8/finance/chart/T").append(std::to_string(index)), flaky(10.0 + index));
  }
  bench.proxy.on("GET", "/sec/v2/fund/daily-info/nav", [&served](const httplib::Request&, httplib::Response& response) {
    if (served++ % 2 == 1) {
      response.status = 500;
      return;
    }
    response.set_content(R"({"items":[{"nav_date":"2026-05-20","last_val":12.5}]})", "application/json");
  });
  bench.gold.json("/thai-gold-api/latest",
                  Json{{"response", {{"date", "x"}, {"price", {{"gold", {{"buy", 1}, {"sell", 2}}}, {"gold_bar", {{"buy", 3}, {"sell", 4}}}}}}}});

  auto& quotes = bench.service<QuoteProvider>();
  auto& navs = bench.service<FundNavProvider>();
  auto& gold = bench.service<GoldProvider>();
  std::atomic<bool> blanked{false};
  std::array<std::atomic<bool>, 6> ever_priced{};
  std::vector<std::thread> pool;
  for (int worker = 0; worker < 8; ++worker) {
    pool.emplace_back([&, worker] {
      for (int round = 0; round < 12; ++round) {
        // Neighbouring workers ask for different tickers, while workers 0 and 6, and 1 and 7, ask
        // for the same one in every round.
        int index = (worker + round) % 6;
        // Read before the fetch: only a price some thread already had by now makes an empty answer
        // a failure.
        bool known = ever_priced[index];
        auto price = quotes.get_price(named("T", index));
        if (price) ever_priced[index] = true;
        if (known && !price) blanked = true;
        navs.get_latest_nav(named("F", worker % 3), std::string("A"));
        gold.thai_gold_buy_baht(worker % 2 ? "bar" : "ornament");
        // Eight workers × 12 rounds × 4 minutes move the shared clock 384 minutes in all.
        bench.clock->advance(std::chrono::minutes(4));  // move through cache lives and cool-downs
      }
    });
  }
  // The results are ignored; these reads exist to overlap with the pool's writes to the same
  // state.
  std::thread requests([&] {
    for (int round = 0; round < 50; ++round) {
      for (int index = 0; index < 6; ++index) {
        quotes.last_price_error(named("T", index));
        quotes.price_is_stale(named("T", index));
      }
      navs.nav_is_stale("F0", std::string("A"));
      navs.last_nav_error("F1", std::string("A"));
      gold.gold_is_stale();
      gold.last_error();
    }
  });
  for (auto& thread : pool) thread.join();
  requests.join();
  EXPECT_FALSE(blanked);
  // A ticker whose calls all failed is skipped, since it has no last price to serve.
  for (int index = 0; index < 6; ++index) {
    if (ever_priced[index]) {
      EXPECT_TRUE(quotes.get_price(named("T", index))) << index;
    }
  }
}

}  // namespace
}  // namespace nuvra::testing
