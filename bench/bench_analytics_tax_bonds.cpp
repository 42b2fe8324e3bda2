// Tax, alert, core-satellite and bond figures, in-process against fake market data on
// loopback, over a wide portfolio with full side ledgers:
//   300 holdings (100 funds with proxy NAVs, 100 US shares, 30 bonds, 50 leased properties,
//   20 cash), 300 expenses, 100 receivables, 100 reminders, 20 liabilities, 50 custom
//   assets with reminders and date fields, 20,000 trades of which 5,000 sells, shelter
//   entries on every fund and bucket overrides on a tenth of the holdings.
// Reports warm p50/p99 with 1 and 8 keep-alive clients for /alerts, /today,
// /tax/shelter-status, /tax/realized (all years and one year), /tax/withholding,
// /core-satellite and /bonds/analytics (goal: p99 under 20 ms each), and the upstream calls
// each made: for /today those of its first call (the one-month calendar's share look-ups)
// and the calls per warm request; and /tax/realized's first answer after a write.
//
// Usage: bench_analytics_tax_bonds [requests per client=200] [only paths containing this]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/logging.h"
#include "support/market_fake.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"

namespace {

using namespace std::chrono;
using nuvra::Json;
using nuvra::testing::MarketFake;
using nuvra::testing::TestApp;

// Hands back the parsed body so that build can take ids from the answers. Any other status, or no
// reply, ends the process, since later steps index into what earlier ones created.
Json must(const httplib::Result& reply, const char* what, int status = 200) {
  if (!reply || reply->status != status) {
    std::fprintf(stderr, "%s failed: %s\n", what, reply ? reply->body.c_str() : "no reply");
    std::exit(1);
  }
  return nuvra::testing::body_of(reply);
}

std::int64_t create(TestApp& app, const Json& body) { return must(app.post("/api/portfolio/holdings", body), "create", 201)["id"]; }

// Fills ids in a fixed order that the later steps count on: 0 to 99 funds, 100 to 199 shares, 200
// to 229 bonds, 230 to 279 properties, 280 to 299 cash. Moving or resizing a group means changing
// the index arithmetic of the expenses, trades, shelter entries and buckets as well.
void build(TestApp& app, MarketFake& market) {
  market.quote("USDTHB=X", 36.1);
  nuvra::Session session = app.app().db().session();
  static const char* const FUND_NAMES[] = {"Global Tech Equity", "World Index", "Gold Fund", "Japan Top", "Thai Dividend",
                                           "China A Shares", "S&P 500 Index", "Balanced Growth", "Healthcare", "SEA Growth"};
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 100; ++i) {
    std::string proj = "P" + std::to_string(i);
    // Written directly through the session, before the holding that names this proj_id is posted.
    session.prepare("INSERT INTO fund_master (proj_id, proj_abbr_name, fund_class_name, last_refreshed_at) VALUES (?, ?, 'A', "
                    "'2026-05-01 00:00:00.000000')").bind(1, proj).bind(2, proj).run();
    market.nav(proj, "A", 10 + i % 7);
    ids.push_back(create(app, {{"asset_type", "mutual_fund"}, {"symbol", proj}, {"display_name", std::string(FUND_NAMES[i % 10]) + " " + proj},
                               {"proj_id", proj}, {"fund_class_name", "A"}, {"quantity", 1000}, {"avg_cost_native", 10}}));
  }
  for (int i = 0; i < 100; ++i) {
    std::string symbol = "US" + std::to_string(i);
    market.quote(symbol, 100 + i);
    ids.push_back(create(app, {{"asset_type", "us_equity"}, {"symbol", symbol}, {"display_name", symbol + " Robotics"},
                               {"native_ccy", "USD"}, {"quantity", 10}, {"avg_cost_native", 90}}));
  }
  for (int i = 0; i < 30; ++i) {
    // Months stay within 1 to 9, so the literal 0 always makes two digits, and days within 10 to
    // 28, which exist in every month. Bond 12 matures on 2028-04-22.
    ids.push_back(create(app, {{"asset_type", "thai_bond"}, {"symbol", "LB" + std::to_string(i)}, {"display_name", "Bond"},
                               {"maturity_date", std::to_string(2026 + i % 10) + "-0" + std::to_string(1 + i % 9) + "-" + std::to_string(10 + i % 19)},
                               {"coupon_rate", 2 + i % 4}, {"face_value", 1000}, {"quantity", 100}, {"avg_cost_native", 980 + i}}));
  }
  for (int i = 0; i < 50; ++i) {
    std::int64_t id = create(app, {{"asset_type", "real_estate"}, {"symbol", "RE" + std::to_string(i)}, {"display_name", "Unit " + std::to_string(i)},
                                   {"quantity", 1}, {"avg_cost_native", 2e6 + i},
                                   {"custom_reminders", {{"air", {{"date", "2026-01-01"}, {"every_months", 6}}}}}});
    ids.push_back(id);
    // Leases begin between 10 and 28 May 2025 and end on the 30th of June, July or August 2026, so
    // all of them are running on the date main gives the app.
    Json lease = must(app.post("/api/portfolio/lease-contracts", {{"holding_id", id}, {"start_date", "2025-05-" + std::to_string(10 + i % 19)},
                                                                   {"end_date", "2026-0" + std::to_string(6 + i % 3) + "-30"}, {"rent_monthly", 15000}}),
                      "lease");
    // Pays 11, 12 or 13 periods in turn. About twelve months have passed since the start on the
    // app's clock, so the properties differ in how far their rent is paid.
    for (int p = 0; p < 11 + i % 3; ++p) must(app.post("/api/portfolio/lease-contracts/" + std::to_string(lease["id"].get<std::int64_t>()) + "/pay-period", Json::object()), "pay");
  }
  for (int i = 0; i < 20; ++i) ids.push_back(create(app, {{"asset_type", "cash"}, {"symbol", "CASH" + std::to_string(i)}, {"display_name", "Savings"}, {"quantity", 50000}}));
  for (int i = 0; i < 300; ++i) {
    // Due dates fall on the 5th of January to May 2026, all before the app's date of 21 May. Every
    // third expense is annual.
    Json body = {{"name", "cost " + std::to_string(i)}, {"amount", 500 + i}, {"kind", i % 3 == 0 ? "annual" : "recurring"},
                 {"next_due", "2026-0" + std::to_string(1 + i % 5) + "-05"}};
    // The first 150 expenses go to the 50 properties at ids[230] to ids[279], three to each; the
    // other 150 stay unlinked.
    if (i < 150) body.update({{"linked_type", "holding"}, {"linked_id", ids[230 + i % 50]}});
    must(app.post("/api/portfolio/expenses", body), "expense");
  }
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    // Dates from 10 to 28 May lie on both sides of the app's date, so the list mixes past and
    // coming reminders.
    must(app.post("/api/portfolio/misc/reminders", {{"title", "R" + n}, {"note", "note"}, {"next_reminder_date", "2026-05-" + std::to_string(10 + i % 19)}}), "reminder");
    // Anchor days cover 1 to 31, including days that shorter months lack.
    must(app.post("/api/portfolio/misc/receivables", {{"name", "F" + n}, {"amount", 1000}, {"anchor_day", 1 + i % 31}}), "receivable");
  }
  for (int i = 0; i < 20; ++i) {
    must(app.post("/api/portfolio/liabilities", {{"name", "L" + std::to_string(i)}, {"outstanding_thb", 10000}, {"due_day", 1 + i},
                                                 {"payoff_date", "2026-06-" + std::to_string(10 + i)}}), "liability");
  }
  for (int i = 0; i < 50; ++i) {
    // The two reminders use both accepted shapes: a plain date for oil, and a date with a repeat
    // interval in months for tyres.
    must(app.post("/api/portfolio/custom-assets", {{"ext_id", "vehicle"}, {"name", "C" + std::to_string(i)}, {"value_thb", 100000},
                                                   {"custom_fields", {{"tax_expiry", "2026-06-01"}, {"warranty_expiry", "2026-05-30"}}},
                                                   {"custom_reminders", {{"oil", "2026-06-01"}, {"tyres", {{"date", "2026-01-01"}, {"every_months", 6}}}}}}),
         "custom asset");
  }
  // Trades straight into the table: 15,000 buys and 5,000 sells over five years.
  session.begin_write();
  // One prepared statement serves all 20,000 rows inside a single write transaction, which spares
  // a request and a commit per trade.
  auto insert = session.prepare("INSERT INTO transactions (holding_id, type, state, order_date, units, amount_native, fees_native, "
                                "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 0, '2026-05-01 00:00:00.000000', '2026-05-01 00:00:00.000000')");
  for (int i = 0; i < 20000; ++i) {
    // One trade in four is a sell. The state below is ordered for every fortieth row, 500 in all,
    // and since 40 is a multiple of 4 those are all sells.
    bool sell = i % 4 == 0;
    char day[11];
    // The buffer holds the ten characters of the date and the terminator. Days stop at 28, so
    // every month is valid: trade 29 is a buy dated 2025-06-02 on the fund at ids[29].
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", 2021 + i % 5, 1 + i % 12, 1 + i % 28);
    // Units and money carry opposite signs: a sell is -1 unit for +12, a buy is +2 units for -20.
    // The index modulo 200 keeps trades on funds and shares, 100 for each.
    insert.bind(1, ids[i % 200]).bind(2, sell ? "sell" : "buy").bind(3, i % 40 == 0 ? "ordered" : "executed").bind(4, std::string(day))
        .bind(5, sell ? -1.0 : 2.0).bind(6, sell ? 12.0 : -20.0);
    insert.run();
    // Makes the statement ready to run again with the next row's values.
    insert.reset();
  }
  // Must come before the requests below: until the commit, the app's other sessions cannot see the
  // trades.
  session.commit();
  for (int i = 0; i < 100; ++i) {
    // Covers the 100 funds, alternating SSF and RMF. Locks end on the 10th to 18th of May, June or
    // July, so the May ones are already over on the app's date. Fund 13 gets RMF until 2026-06-14.
    must(app.put("/api/portfolio/tax/shelter/" + std::to_string(ids[i]),
                 {{"shelter", i % 2 ? "RMF" : "SSF"}, {"lock_until", "2026-0" + std::to_string(5 + i % 3) + "-1" + std::to_string(i % 9)}}),
         "shelter");
  }
  // Thirty holdings get an override, taken from every group: ten funds, ten shares, three bonds,
  // five properties and two cash holdings.
  for (int i = 0; i < 300; i += 10) must(app.put("/api/portfolio/core-satellite/" + std::to_string(ids[i]), {{"bucket", "core"}}), "bucket");
}

struct Figures {
  double p50 = 0, p99 = 0;
};

// Each client thread fills its own list, sized beforehand, so no lock is needed; the lists are
// merged after the joins. Both counts must be at least 1, because the percentiles index into the
// samples. With 1,600 samples p50 is index 800 and p99 index 1584, leaving 15 slower ones.
Figures measure(TestApp& app, const std::string& path, int clients, int requests) {
  std::vector<std::vector<double>> per_client(clients);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client = app.client();
      // The connection is reused, so its set-up cost falls on a client's first request and not on
      // each one.
      client.set_keep_alive(true);
      for (int i = 0; i < requests; ++i) {
        auto begin = steady_clock::now();
        auto reply = client.Get(path);
        // The time is taken before the status check, and a failure ends the run, so no printed
        // figure includes a failed request.
        per_client[c].push_back(duration<double, std::milli>(steady_clock::now() - begin).count());
        if (!reply || reply->status != 200) {
          std::fprintf(stderr, "%s failed\n", path.c_str());
          std::exit(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> samples;
  for (auto& list : per_client) samples.insert(samples.end(), list.begin(), list.end());
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;  // flags such as --benchmark_counters_tabular (run_all.sh) are ignored
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--", 0) != 0) words.push_back(argv[i]);
  }
  // Has to be a positive number, since measure cannot take percentiles of no samples.
  int requests = words.empty() ? 200 : std::atoi(words[0].c_str());
  // The filter is the second plain word, so it can be given only together with a request count.
  std::string only = words.size() > 1 ? words[1] : "";
  nuvra::init_logging(nuvra::LogLevel::error);
  MarketFake market;
  nuvra::testing::TestAppOptions options;
  options.environment = market.environment();
  // Pins the app to 05:00 on 21 May 2026. The due dates, leases, reminders and locks in build are
  // spread around this day, so moving it changes how many alerts there are and how much work the
  // requests do.
  options.now = nuvra::Instant{date::sys_days{date::year{2026} / 5 / 21}} + hours(5);
  TestApp app(options);
  build(app, market);
  // Asks for a fresh summary after the trades were written behind the app's back, before anything
  // is timed.
  Json payload = must(app.get("/api/portfolio/summary?fresh=true"), "summary");
  Json alerts = must(app.get("/api/portfolio/alerts"), "alerts");
  std::printf("== %zu holdings, 20,000 trades (5,000 sells), full side ledgers; %d alerts\n", payload["holdings"].size(),
              alerts["count"].get<int>());
  // Counted apart because the measuring loop warms each path first and would hide the look-ups of
  // this first call.
  market.upstream().clear_requests();
  must(app.get("/api/portfolio/today"), "today");
  std::printf("  upstream calls of the first /today: %zu\n", market.upstream().requests().size());
  const char* const PATHS[] = {"/api/portfolio/alerts",          "/api/portfolio/today",
                               "/api/portfolio/tax/shelter-status",
                               "/api/portfolio/tax/realized",    "/api/portfolio/tax/realized?year=2024",
                               "/api/portfolio/tax/withholding", "/api/portfolio/core-satellite",
                               "/api/portfolio/bonds/analytics"};
  for (const char* path : PATHS) {
    if (std::string(path).find(only) == std::string::npos) continue;
    // The five results are thrown away, and the request log is cleared after them, so the upstream
    // average covers the measured requests alone.
    measure(app, path, 1, 5);  // warm-up
    market.upstream().clear_requests();
    Figures one = measure(app, path, 1, requests);
    Figures eight = measure(app, path, 8, requests);
    // One client and then eight send the same number each, nine times requests in total. With 200
    // per client that is 1,800 requests, so 18 upstream calls print as 0.01.
    double calls = static_cast<double>(market.upstream().requests().size()) / (9.0 * requests);
    std::printf("  %-40s 1 client p50 %6.2f ms p99 %6.2f ms | 8 clients p50 %6.2f ms p99 %6.2f ms | upstream %.2f/request\n",
                path, one.p50, one.p99, eight.p50, eight.p99, calls);
  }
  // The filter is matched against the path without its query: the word tax runs this part too,
  // while year=2024 selects a path in the loop above but skips this.
  if (std::string("/api/portfolio/tax/realized").find(only) != std::string::npos) {
    // The first answer after a write is computed afresh (the write moved the cache's generation).
    std::vector<double> cold;
    for (int i = 0; i < 20; ++i) {
      // Takes the place of a write without changing any row, and stands before the clock starts so
      // that its own cost is not counted.
      app.app().service<nuvra::PortfolioCache>().invalidate_holdings_cache();
      auto begin = steady_clock::now();
      auto reply = app.get("/api/portfolio/tax/realized");  // not parsed: only the server's time counts
      cold.push_back(duration<double, std::milli>(steady_clock::now() - begin).count());
      if (!reply || reply->status != 200) {
        std::fprintf(stderr, "realized failed\n");
        return 1;
      }
    }
    std::sort(cold.begin(), cold.end());
    // With 20 samples the median is index 10, and a p99 would be index 19, the slowest one, so the
    // maximum is printed under its own name.
    std::printf("  /tax/realized (all years) first after a write: p50 %.2f ms, max %.2f ms\n", cold[cold.size() / 2], cold.back());
  }
  return 0;
}
