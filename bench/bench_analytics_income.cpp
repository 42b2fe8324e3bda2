// Stress and income figures, in-process against fake market data on loopback (every
// upstream reply waits 50 ms), over 300 holdings: 100 cash, bond and leased-property
// holdings, 100 funds with NAVs and dividend histories, 100 US shares (half of them with
// paid dividends, the rest with a dividend rate only):
//  - cold GET /income/calendar on a new app (views recompute included) and its upstream calls;
//  - warm p50/p99 of GET /stress, POST /stress/custom and GET /income/calendar at 1 and 8
//    clients (goal: p99 under 20 ms);
//  - the calendar's share of a summary recompute (the trailing income, warm; goal < 20 ms)
//    and one whole calendar build that is not served from memory;
//  - the 100-fund back-fill, first run and a second run that adds nothing.
// The app runs on a manual clock, so the fund provider's 0.35 s spacing costs no real time
// here; on a real clock a cold pass over 100 funds waits at least 100 × 0.35 s for it.
//
// Usage: bench_analytics_income [rounds=200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

#include "analytics/calendar_income.h"
#include "core/dates.h"
#include "core/logging.h"
#include "property/rows.h"
#include "support/market_fake.h"
#include "store/row_mapping.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"
#include "valuation/rows.h"

namespace {

using namespace std::chrono;
using nuvra::Json;
using nuvra::testing::MarketFake;
using nuvra::testing::TestApp;

struct Timing {
  double p50 = 0, p99 = 0;
};

Timing timing_of(std::vector<double> samples) {
  Timing result;
  if (samples.empty()) return result;
  std::sort(samples.begin(), samples.end());
  result.p50 = samples[samples.size() / 2];
  result.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  return result;
}

double ms_since(steady_clock::time_point start) { return duration<double, std::milli>(steady_clock::now() - start).count(); }

Json must(const httplib::Result& reply, const char* what, int status = 200) {
  if (!reply || reply->status != status) {
    std::fprintf(stderr, "%s failed: %s\n", what, reply ? reply->body.c_str() : "no reply");
    std::exit(1);
  }
  return nuvra::testing::body_of(reply);
}

nuvra::CivilDate day(const char* text) { return *nuvra::parse_iso_date(text); }

nuvra::Holding holding(const char* asset_type, const std::string& symbol, double quantity, double avg_cost) {
  nuvra::Holding row;
  row.asset_type = asset_type;
  row.symbol = symbol;
  row.display_name = symbol;
  row.quantity = quantity;
  row.avg_cost_native = avg_cost;
  return row;
}

// The 300 rows go straight into the database in one write unit: the set-up is not what is
// measured, and 400 create and buy requests (each an invalidating write) took minutes.
void build(TestApp& app, MarketFake& market) {
  market.quote("USDTHB=X", 36.1);
  for (int i = 0; i < 100; ++i) {
    std::string proj = "M" + std::to_string(1000 + i);
    market.nav(proj, "A", 10.0 + i % 7);
    Json items = Json::array();
    for (int q = 0; q < 4; ++q) {
      items.push_back({{"dividend_date", "2025-0" + std::to_string(6 + q) + "-2" + std::to_string(q)},
                       {"dividend_value", 0.1 + 0.05 * q}, {"class_abbr_name", "A"}});
    }
    market.fund_dividends(proj, items);
    std::string symbol = "US" + std::to_string(i);
    market.quote(symbol, 50 + i);
    if (i % 2 == 0) market.dividends(symbol, {{"2025-08-10", 0.2}, {"2025-11-10", 0.2}, {"2026-02-10", 0.22}});
    market.dividend_rate(symbol, 0.8 + i * 0.01);
  }
  const nuvra::Clock& clock = app.app().clock();
  nuvra::Session session = app.app().db().session();
  session.write([&] {
    for (int i = 0; i < 100; ++i) {
      std::string n = std::to_string(i);
      if (i < 34) {
        nuvra::Holding cash = holding("cash", "C" + n, 10000 + i, 1);
        cash.interest_rate_pct = 1.2;
        nuvra::insert_row(session, cash, clock);
      } else if (i < 67) {
        nuvra::Holding bond = holding("thai_bond", "B" + n, 100, 1000);
        bond.face_value = 1000;
        bond.coupon_rate = 2.5 + i % 3;
        bond.coupon_frequency = 2;
        bond.bond_type = i % 2 ? "corporate" : "government";
        bond.maturity_date = day(("2029-0" + std::to_string(1 + i % 9) + "-15").c_str());
        nuvra::insert_row(session, bond, clock);
      } else {
        nuvra::Holding unit = holding("real_estate", "RE-" + n, 1, 2e6 + i);
        unit.display_name = "Unit " + n;
        nuvra::insert_row(session, unit, clock);
        nuvra::LeaseContract lease;
        lease.holding_id = unit.id;
        lease.start_date = day("2026-01-01");
        lease.rent_monthly = 15000 + i;
        nuvra::insert_row(session, lease, clock);
      }
    }
    for (int i = 0; i < 100; ++i) {
      std::string proj = "M" + std::to_string(1000 + i);
      auto master = session.prepare(
          "INSERT INTO fund_master (proj_id, proj_abbr_name, fund_class_name, last_refreshed_at) VALUES (?, ?, ?, ?)");
      master.bind(1, proj).bind(2, proj).bind(3, "A").bind(4, "2026-05-01 00:00:00.000000");
      master.run();
      double units = 1000 + i, amount = 10000 + 10 * i;
      nuvra::Holding fund = holding("mutual_fund", "F" + proj, units, amount / units);
      fund.proj_id = proj;
      fund.fund_class_name = "A";
      nuvra::insert_row(session, fund, clock);
      nuvra::Transaction buy;
      buy.holding_id = fund.id;
      buy.type = "buy";
      buy.order_date = day("2025-01-10");
      buy.effective_date = buy.order_date;
      buy.units = units;
      buy.amount_native = -amount;
      nuvra::insert_row(session, buy, clock);
    }
    for (int i = 0; i < 100; ++i) {
      nuvra::Holding share = holding("us_equity", "US" + std::to_string(i), 10 + i, 40);
      share.native_ccy = "USD";
      nuvra::insert_row(session, share, clock);
    }
  });
}

void clients(const char* label, TestApp& app, int client_count, int rounds,
             const std::function<httplib::Result(httplib::Client&)>& call) {
  std::vector<std::vector<double>> per_client(client_count);
  std::vector<std::thread> threads;
  for (int c = 0; c < client_count; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client = app.client();
      client.set_keep_alive(true);
      // As a browser does: without it a POST's body waits for the ACK of its headers
      // (Nagle against delayed ACK), some 40 ms on loopback.
      client.set_tcp_nodelay(true);
      for (int i = 0; i < rounds; ++i) {
        auto start = steady_clock::now();
        auto reply = call(client);
        if (!reply || reply->status != 200) {
          std::fprintf(stderr, "%s failed\n", label);
          std::exit(1);
        }
        per_client[c].push_back(ms_since(start));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> samples;
  for (auto& list : per_client) samples.insert(samples.end(), list.begin(), list.end());
  Timing t = timing_of(samples);
  std::printf("  %-34s %d client%s  p50 %7.2f ms  p99 %7.2f ms  (%zu requests)\n", label, client_count,
              client_count == 1 ? " " : "s", t.p50, t.p99, samples.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> numbers;  // flags such as --benchmark_counters_tabular (run_all.sh) are ignored
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--", 0) != 0) numbers.push_back(std::atoi(argv[i]));
  }
  int rounds = numbers.size() > 0 ? numbers[0] : 200;
  nuvra::init_logging(nuvra::LogLevel::error);
  MarketFake market;
  nuvra::testing::TestAppOptions options;
  options.environment = market.environment();
  auto app = std::make_unique<TestApp>(options);
  std::printf("== 300 holdings (100 cash/bond/leased property, 100 funds, 100 US shares), upstream 50 ms\n");
  build(*app, market);
  market.upstream().set_latency(milliseconds(50));
  market.upstream().clear_requests();
  app->app().service<nuvra::PortfolioCache>().invalidate_holdings_cache();

  auto start = steady_clock::now();
  Json calendar = must(app->get("/api/portfolio/income/calendar"), "calendar");
  std::printf("  cold GET /income/calendar (views recompute included): %.0f ms, %d upstream calls "
              "(%d fund histories, %d quoteSummary), %zu events\n",
              ms_since(start), market.upstream().total(), market.upstream().count(MarketFake::DIVIDEND_PATH),
              market.upstream().count_prefix("/v10/finance/quoteSummary/"), calendar["events"].size());
  market.upstream().clear_requests();
  start = steady_clock::now();
  must(app->get("/api/portfolio/income/calendar"), "calendar");
  std::printf("  second GET /income/calendar: %.1f ms, %d upstream calls\n", ms_since(start), market.upstream().total());

  Json custom = {{"by_class", {{"us_equity", -0.3}, {"mutual_fund", -0.2}, {"real_estate", -0.1}}},
                 {"fx_thb_strengthen_pct", 0.05}};
  for (int client_count : {1, 8}) {
    int per_client = std::max(1, rounds / client_count);
    clients("GET /stress", *app, client_count, per_client, [](httplib::Client& c) { return c.Get("/api/portfolio/stress"); });
    clients("POST /stress/custom", *app, client_count, per_client, [&](httplib::Client& c) {
      return c.Post("/api/portfolio/stress/custom", nuvra::dump_json(custom), "application/json");
    });
    clients("GET /income/calendar", *app, client_count, per_client,
            [](httplib::Client& c) { return c.Get("/api/portfolio/income/calendar"); });
  }

  {
    auto views = app->app().service<nuvra::PortfolioCache>().list_holdings();
    auto rates = nuvra::rates_of_views(views->views);
    std::vector<double> samples;
    for (int i = 0; i < 50; ++i) {
      nuvra::Session session = app->app().db().session();
      auto begin = steady_clock::now();
      nuvra::trailing_income(app->app(), session, views->views, rates);
      samples.push_back(ms_since(begin));
    }
    Timing t = timing_of(samples);
    std::printf("  calendar share of a summary recompute (trailing income, warm): p50 %.2f ms  p99 %.2f ms\n", t.p50, t.p99);
    samples.clear();
    for (int i = 0; i < 50; ++i) {
      nuvra::Session session = app->app().db().session();
      auto begin = steady_clock::now();
      nuvra::income_calendar(app->app(), session, views->views, rates, app->app().clock().today());
      samples.push_back(ms_since(begin));
    }
    t = timing_of(samples);
    std::printf("  one calendar build when the answer is not in memory (look-ups warm): p50 %.2f ms  p99 %.2f ms\n",
                t.p50, t.p99);
    start = steady_clock::now();
    must(app->get("/api/portfolio/summary?fresh=true"), "summary");
    std::printf("  whole GET /summary?fresh=true for comparison: %.0f ms\n", ms_since(start));
  }

  market.upstream().clear_requests();
  start = steady_clock::now();
  Json first = must(app->post("/api/portfolio/distributions/backfill", Json::object()), "backfill");
  std::printf("  POST /distributions/backfill (100 funds, first run): %.0f ms, %lld added, %d upstream calls\n",
              ms_since(start), static_cast<long long>(first["total_added"].get<std::int64_t>()), market.upstream().total());
  start = steady_clock::now();
  Json second = must(app->post("/api/portfolio/distributions/backfill", Json::object()), "backfill");
  std::printf("  POST /distributions/backfill (second run): %.0f ms, %lld added\n", ms_since(start),
              static_cast<long long>(second["total_added"].get<std::int64_t>()));
  return 0;
}
