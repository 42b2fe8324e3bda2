// The foreign investment ledger under load: a ledger of 10,000 transfers over five years
// (2021-2025) and six currencies, with every Bank of Thailand rate already cached.
//
// Reports p50/p99 latency through the HTTP API at 1 and 8 clients of GET /transfer (all
// rows, one year, limit 50), /cost-recovery, /declared-summary and the inbound preview
// (goal: p99 under 20 ms each), and of inbound creates from 8 concurrent writers (goal: p99
// under 15 ms, every create stored exactly once).
//
// Also the whole list asked right after each of 100 creates, as the screen does. Beside the
// all-rows list: the same bytes from a bare server (bench/bare_server.h), the
// cost of sending them on this machine.
//
// A small load program rather than a Google Benchmark loop (it needs concurrent clients).
// Accepts and ignores Google Benchmark flags, so bench/run_all.sh can run it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "bare_server.h"
#include "core/logging.h"
#include "store/row_mapping.h"
#include "foreign/rows.h"
#include "support/fake_upstream.h"
#include "support/test_app.h"

namespace {

using namespace std::chrono;
using nuvra::Json;

const char* const CURRENCIES[] = {"USD", "EUR", "JPY", "SGD", "HKD", "GBP"};
constexpr int ROWS = 10'000;

// 10,000 rows: two outbound rows for every inbound one, every 25th row voided; the rates
// of every day of the five years cached for the six currencies.
void seed(nuvra::App& app) {
  nuvra::Session session = app.db().session();
  session.write([&] {
    auto rate = session.prepare(
        "INSERT INTO bot_fx_rate_cache (rate_date, currency, mid_rate, fetched_at) VALUES (?, ?, ?, ?)");
    nuvra::CivilDate first{date::year{2021} / 1 / 1};
    for (int day = 0; day < 5 * 366 + 200; ++day) {
      std::string text = nuvra::iso_date(nuvra::add_days(first, day));
      for (int c = 0; c < 6; ++c) {
        rate.bind(1, text).bind(2, CURRENCIES[c]).bind(3, 30.0 + c).bind(4, "2026-01-01 00:00:00");
        rate.run();
        rate.reset();
      }
    }
    for (int index = 0; index < ROWS; ++index) {
      nuvra::FxTransfer row;
      std::string currency = CURRENCIES[index % 6];
      row.event_date = nuvra::add_days(first, (index * 7) % (5 * 365));
      row.platform = index % 2 ? "IBKR" : "WeBull";
      row.bot_rate = 30.0 + index % 6;
      row.bot_rate_source = "bot_api";
      if (index % 3 != 2) {
        row.event_type = "outbound";
        row.from_currency = "THB";
        row.from_amount = 30'000 + index;
        row.to_currency = currency;
        row.to_amount = 1'000;
        row.effective_rate = row.to_amount / row.from_amount;
        row.cost_thb_basis = row.from_amount;
      } else {
        row.event_type = "inbound";
        row.from_currency = currency;
        row.from_amount = 500;
        row.to_currency = "THB";
        row.to_amount = 16'000;
        row.effective_rate = 32;
        row.principal_thb = 10'000;
        row.capital_gain_thb = 5'000;
        row.dividend_thb = 1'000;
        row.is_post_2024_income = index % 10 != 0;
      }
      if (index % 25 == 0) row.status = "voided";
      nuvra::insert_row(session, row, app.clock());
    }
  });
}

struct Figures {
  double p50_ms = 0, p99_ms = 0;
  int failures = 0;
};

Figures percentiles(std::vector<double> samples, int failures) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
  return Figures{at(0.50), at(0.99), failures};
}

// `clients` threads, each with its own keep-alive connection, sending `per_client` requests.
template <class Send>
Figures run(int port, int clients, int per_client, Send send) {
  std::vector<std::vector<double>> samples(clients);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      httplib::Client connection("127.0.0.1", port);
      connection.set_keep_alive(true);
      connection.set_tcp_nodelay(true);
      connection.set_read_timeout(60, 0);
      for (int index = 0; index < per_client; ++index) {
        auto began = steady_clock::now();
        auto result = send(connection, client, index);
        samples[client].push_back(duration<double, std::milli>(steady_clock::now() - began).count());
        if (!result || result->status != 200) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<double> all;
  for (auto& list : samples) all.insert(all.end(), list.begin(), list.end());
  return percentiles(std::move(all), failures);
}

void print(const char* name, int clients, const Figures& figures, double goal_ms) {
  std::printf("%-34s clients %d  p50 %7.2f ms  p99 %7.2f ms  %s%s\n", name, clients, figures.p50_ms, figures.p99_ms,
              figures.p99_ms < goal_ms ? "ok" : "OVER GOAL",
              figures.failures ? "  (failed requests!)" : "");
}

std::int64_t count_rows(nuvra::App& app) {
  nuvra::Session session = app.db().session();
  auto statement = session.prepare("SELECT COUNT(*) AS n, COUNT(DISTINCT reference_no) AS refs FROM fx_transfer");
  statement.step();
  return statement.get_int("n");
}

}  // namespace

int main() {
  nuvra::testing::FakeUpstream proxy;  // every rate is cached: a request here would be a fault
  nuvra::testing::TestAppOptions options;
  options.environment["MARKET_DATA_PROXY_URL"] = proxy.url();
  nuvra::testing::TestApp test(options);
  nuvra::init_logging(nuvra::LogLevel::error);
  seed(test.app());
  std::printf("ledger: %d transfers over 2021-2025, 6 currencies, BoT rates cached\n", ROWS);

  const std::string base = "/api/foreign-investment";
  struct Read {
    const char* name;
    std::string path;
    Json body;  // null: GET
  };
  const Read reads[] = {
      {"GET /transfer (all rows)", base + "/transfer", nullptr},
      {"GET /transfer?year=2024", base + "/transfer?year=2024", nullptr},
      {"GET /transfer?limit=50", base + "/transfer?limit=50", nullptr},
      {"GET /cost-recovery", base + "/cost-recovery", nullptr},
      {"GET /declared-summary?year=2024", base + "/declared-summary?year=2024", nullptr},
      {"POST /transfer/inbound/preview", base + "/transfer/inbound/preview",
       Json{{"from_currency", "EUR"}, {"from_amount_native", 800}, {"event_date", "2024-06-16"}}},
  };
  for (const auto& read : reads) {
    for (int clients : {1, 8}) {
      int per_client = clients == 1 ? 200 : 50;
      Figures figures = run(test.port(), clients, per_client, [&](httplib::Client& connection, int, int) {
        return read.body.is_null() ? connection.Get(read.path.c_str())
                                   : connection.Post(read.path.c_str(), nuvra::dump_json(read.body), "application/json");
      });
      print(read.name, clients, figures, 20.0);
    }
  }

  // The floor under the all-rows list: its very bytes from a bare server on this machine.
  nuvra::bench::BareServer bare;
  auto all_rows = test.client().Get((base + "/transfer").c_str());
  bare.serve("/transfer", all_rows ? all_rows->body : std::string());
  std::printf("(the all-rows answer is %.1f MB)\n", all_rows ? static_cast<double>(all_rows->body.size()) / 1e6 : 0.0);
  for (int clients : {1, 8}) {
    Figures figures = run(bare.port(), clients, clients == 1 ? 200 : 50,
                          [&](httplib::Client& connection, int, int) { return connection.Get("/transfer"); });
    print("  the same bytes, bare server", clients, figures, 20.0);
  }

  // The screen after a write: the whole list again, right after each create.
  {
    httplib::Client connection("127.0.0.1", test.port());
    connection.set_keep_alive(true);
    connection.set_read_timeout(60, 0);
    std::vector<double> samples;
    int failures = 0;
    for (int index = 0; index < 100; ++index) {
      Json body = {{"event_date", "2025-06-03"}, {"platform", "IBKR"}, {"from_currency", "USD"},
                   {"from_amount_native", 1}, {"to_amount_thb", 33}, {"principal_thb", 0}, {"capital_gain_thb", 33}};
      auto created = connection.Post((base + "/transfer/inbound").c_str(), nuvra::dump_json(body), "application/json");
      auto began = steady_clock::now();
      auto listed = connection.Get((base + "/transfer").c_str());
      samples.push_back(duration<double, std::milli>(steady_clock::now() - began).count());
      if (!created || created->status != 200 || !listed || listed->status != 200) ++failures;
    }
    print("GET /transfer (all) after a create", 1, percentiles(std::move(samples), failures), 20.0);
  }

  constexpr int WRITERS = 8, CREATES = 100;
  std::int64_t before = count_rows(test.app());
  Figures writes = run(test.port(), WRITERS, CREATES, [&](httplib::Client& connection, int client, int index) {
    Json body = {{"event_date", "2025-06-02"}, {"platform", "IBKR"}, {"from_currency", "USD"},
                 {"from_amount_native", 10}, {"to_amount_thb", 330}, {"principal_thb", 0},
                 {"capital_gain_thb", 330}, {"reference_no", "B" + std::to_string(client * CREATES + index)}};
    return connection.Post((base + "/transfer/inbound").c_str(), nuvra::dump_json(body), "application/json");
  });
  print("POST /transfer/inbound (writers)", WRITERS, writes, 15.0);
  std::int64_t added = count_rows(test.app()) - before;
  std::set<std::string> references;
  {
    nuvra::Session session = test.app().db().session();
    auto statement = session.prepare("SELECT reference_no FROM fx_transfer WHERE reference_no LIKE 'B%'");
    while (statement.step()) references.insert(statement.get_text("reference_no"));
  }
  std::printf("creates: %d sent, %lld stored, %zu distinct, BoT requests %d -> %s\n", WRITERS * CREATES,
              static_cast<long long>(added), references.size(), proxy.count_prefix("/bot/"),
              added == WRITERS * CREATES && references.size() == static_cast<std::size_t>(added) ? "none lost or doubled"
                                                                                                 : "MISMATCH");
  return 0;
}
