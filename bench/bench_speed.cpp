// Where the user feels speed, each figure beside its reference measured in the same run.
// Every request carries the window's `Accept-Encoding: gzip, deflate, br`, and every
// figure is timed with the same lean client (loopback_client.h) for the program, its
// /api/health and the bare server alike.
//
//  1. warm GET /summary at 60, 500 and 3,000 holdings (8 keep-alive clients): p50/p99
//     beside /api/health on the same server and the same bytes from a bare httplib server
//     built here (goal: summary p99 <= 3 x health p99);
//  2. the largest front-end script beside the same bytes from the bare server;
//  3. buy, sequential (goal: mean <= 1.5 x (raw SQLite buy statements with the program's
//     pragmas + a bare round trip), p99 < 2 ms), and the same statements on a copy of the
//     program's own tables and indexes;
//  4. buy right after a summary was computed, beside 3;
//  5. buy, then GET /summary showing it, 500 holdings (goal: < 5 ms);
//  6. start to first 200 on an empty data folder: `nuvra serve` beside this program as a
//     bare server (goal: <= 3 x);
//  7. SIGTERM soon after start with 500 holdings (upstream unreachable, then answering
//     after 300 ms, then unreachable with an idle keep-alive connection open): time to exit,
//     beside the bare server (goal: < 100 ms);
//  8. peak RSS of `nuvra serve` after serving 3,000 holdings (goal: < 250 MB), beside the
//     bare server's;
//  9. GET /api/health after a 20 ms pause on a kept connection (the wait for a keep-alive
//     connection's next request): p50/p99, beside the bare server doing the same.
//
// Usage: bench_speed [warm_requests=4000] [buys=2000]
//        bench_speed --bare-server PORT   (the reference server of 6-8)
//        bench_speed --probe HOLDINGS REQUESTS | --probe-write HOLDINGS ROUNDS [EARLIER_BUYS]
//        bench_speed --probe-buy BUYS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>

#include "bare_server.h"
#include "bench_app.h"
#include "core/files.h"
#include "http/reply_body.h"
#include "loopback_client.h"
#include "support/market_fake.h"
#include "support/process_arguments.h"

extern char** environ;

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using nuvra::Json;
using nuvra::bench::BareServer;
using nuvra::bench::BenchApp;
using nuvra::bench::build_mixed;
using nuvra::bench::serve_fx;
using nuvra::bench::milliseconds_since;
using nuvra::bench::Percentiles;
using nuvra::bench::percentiles;
using nuvra::testing::MarketFake;
using nuvra::testing::TempDir;

const httplib::Headers WINDOW_HEADERS = {{"Accept-Encoding", "gzip, deflate, br"}};
const char* const BUY_BODY = R"({"order_date":"2026-05-21","units":1,"nav_used":1})";

fs::path self_path() {
  char self[4096] = {};
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return fs::path(std::string(self, length > 0 ? static_cast<std::size_t>(length) : 0));
}

// Which client times the answers. The lean one (loopback_client.h) is used for every
// figure; the library's client is kept for one comparison line, since its 4 KiB reads
// into a growing string cost more than the server does on large answers.
enum class Client { lean, library };

// p50/p99 (µs) of GET `path` from 8 keep-alive clients sharing `requests`. Reconnects
// (the server ends a connection after its keep-alive count) happen outside the samples.
int client_count() {
  const char* given = std::getenv("BENCH_CLIENTS");  // the probe's: e.g. 1 for one client alone
  return given ? std::max(1, std::atoi(given)) : 8;
}

Percentiles concurrent_gets(int port, const std::string& path, int requests, Client kind = Client::lean) {
  std::vector<std::vector<double>> per_client(client_count());
  std::atomic<int> next{0};
  std::vector<std::thread> clients;
  auto fail = [&] {
    std::fprintf(stderr, "GET %s failed or came compressed\n", path.c_str());
    std::exit(1);
  };
  for (int c = 0; c < client_count(); ++c) {
    clients.emplace_back([&, c] {
      if (kind == Client::library) {
        auto client = nuvra::bench::keep_alive_client(port);
        client.Get(path.c_str(), WINDOW_HEADERS);  // connect outside the samples
        while (next.fetch_add(1) < requests) {
          auto begin = steady_clock::now();
          auto reply = client.Get(path.c_str(), WINDOW_HEADERS);
          double micros = duration<double, std::micro>(steady_clock::now() - begin).count();
          if (!reply || reply->status != 200 || reply->has_header("Content-Encoding")) fail();
          per_client[c].push_back(micros);
        }
        return;
      }
      nuvra::bench::LoopbackClient client(port);
      client.get(path);
      while (next.fetch_add(1) < requests) {
        client.ready();
        auto begin = steady_clock::now();
        auto answer = client.get(path);
        double micros = duration<double, std::micro>(steady_clock::now() - begin).count();
        if (!answer.ok || answer.status != 200 || answer.compressed) fail();
        per_client[c].push_back(micros);
      }
    });
  }
  for (auto& client : clients) client.join();
  std::vector<double> all;
  for (auto& list : per_client) all.insert(all.end(), list.begin(), list.end());
  return percentiles(all);
}

void print_row(const char* what, const char* unit, const Percentiles& measured, const char* reference_name,
               const Percentiles& reference) {
  std::printf("%-44s p50 %8.1f %s  p99 %8.1f %s   | %-22s p50 %8.1f  p99 %8.1f  | p99 ratio %5.2fx\n", what,
              measured.p50, unit, measured.p99, unit, reference_name, reference.p50, reference.p99,
              reference.p99 > 0 ? measured.p99 / reference.p99 : 0.0);
}

void warm_summary_row(BenchApp& bench, BareServer& bare, int holdings, int requests) {
  auto payload = bench.client().Get("/api/portfolio/summary", WINDOW_HEADERS);  // computes and caches
  bare.serve("/summary", payload->body);
  auto summary = concurrent_gets(bench.port(), "/api/portfolio/summary", requests);
  auto health = concurrent_gets(bench.port(), "/api/health", requests);
  auto bare_figures = concurrent_gets(bare.port(), "/summary", requests);
  char label[96];
  std::snprintf(label, sizeof label, "1. warm GET /summary, %d holdings (%zu KB)", holdings, payload->body.size() / 1024);
  print_row(label, "us", summary, "/api/health", health);
  print_row("   (the same bytes from the bare server)", "us", bare_figures, "/api/health", health);
  auto library_client = concurrent_gets(bench.port(), "/api/portfolio/summary", requests, Client::library);
  auto library_health = concurrent_gets(bench.port(), "/api/health", requests, Client::library);
  print_row("   (both timed with the library's client)", "us", library_client, "/api/health", library_health);
}

void static_row(BareServer& bare, int requests) {
  fs::path assets = self_path().parent_path() / "frontend_dist" / "assets";
  fs::path largest;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(assets, error)) {
    if (entry.path().extension() == ".js" && (largest.empty() || entry.file_size() > fs::file_size(largest))) {
      largest = entry.path();
    }
  }
  if (largest.empty()) {
    std::printf("2. static script: no front-end build beside the benchmark, skipped\n");
    return;
  }
  BenchApp bench({{"NUVRA_FRONTEND_DIR", assets.parent_path().string()}});
  std::string path = "/assets/" + largest.filename().string();
  bare.serve(path, *nuvra::read_file(largest), "text/javascript; charset=utf-8");
  auto ours = concurrent_gets(bench.port(), path, requests);
  auto reference = concurrent_gets(bare.port(), path, requests);
  char label[96];
  std::snprintf(label, sizeof label, "2. static script (%ju KB)", static_cast<std::uintmax_t>(fs::file_size(largest) / 1024));
  print_row(label, "us", ours, "bare server", reference);
}

// Times `buys` runs of the three statements in one BEGIN IMMEDIATE transaction each (the
// select's every column read, its `quantity_column` plus one written back), then closes
// the statements and the file.
Percentiles timed_buy_statements(sqlite3* db, sqlite3_stmt* select, sqlite3_stmt* update, sqlite3_stmt* insert,
                                 int quantity_column, int buys) {
  std::vector<double> samples;
  for (int i = 0; i < buys; ++i) {
    auto begin = steady_clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_step(select);
    double quantity = sqlite3_column_double(select, quantity_column) + 1;
    for (int column = 0; column < sqlite3_column_count(select); ++column) sqlite3_column_text(select, column);
    sqlite3_reset(select);
    sqlite3_bind_double(update, 1, quantity);
    sqlite3_bind_double(update, 2, 1.0);
    sqlite3_bind_text(update, 3, "2026-05-21 00:00:00.000000", -1, SQLITE_STATIC);
    sqlite3_step(update);
    sqlite3_reset(update);
    sqlite3_bind_text(insert, 1, "2026-05-21 00:00:00.000000", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, "2026-05-21 00:00:00.000000", -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    samples.push_back(duration<double, std::micro>(steady_clock::now() - begin).count());
  }
  sqlite3_finalize(select);
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return percentiles(samples);
}

// The buy's statements on a file of its own with the program's pragmas: read the
// holding, update it, insert the trade, in one BEGIN IMMEDIATE transaction.
Percentiles raw_sqlite_buys(int buys) {
  TempDir folder;
  sqlite3* db = nullptr;
  sqlite3_open((folder.path() / "raw.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE h (id INTEGER PRIMARY KEY, quantity FLOAT, avg_cost_native FLOAT, updated_at TEXT);"
               "CREATE TABLE t (id INTEGER PRIMARY KEY, holding_id INTEGER, type TEXT, units FLOAT, amount_native FLOAT,"
               " nav_used FLOAT, created_at TEXT, updated_at TEXT);"
               "INSERT INTO h VALUES (1, 0, 0, '');",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *select = nullptr, *update = nullptr, *insert = nullptr;
  sqlite3_prepare_v2(db, "SELECT quantity, avg_cost_native FROM h WHERE id = 1", -1, &select, nullptr);
  sqlite3_prepare_v2(db, "UPDATE h SET quantity = ?, avg_cost_native = ?, updated_at = ? WHERE id = 1", -1, &update, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO t (holding_id, type, units, amount_native, nav_used, created_at, updated_at) "
                         "VALUES (1, 'buy', 1, -1, 1, ?, ?)", -1, &insert, nullptr);
  return timed_buy_statements(db, select, update, insert, 0, buys);
}

// The same buy's statements on the program's own tables and indexes (its schema copied
// from `schema_of` into a file of its own, the program's pragmas, 500 holdings): read the
// whole holding row, write its position, insert the trade row with every column.
Percentiles raw_sqlite_buys_on_schema(int buys, nuvra::Session& schema_of) {
  TempDir folder;
  sqlite3* db = nullptr;
  sqlite3_open((folder.path() / "raw.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  auto tables = schema_of.prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'");
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  while (tables.step()) sqlite3_exec(db, tables.get_text("sql").c_str(), nullptr, nullptr, nullptr);
  for (int i = 0; i < 500; ++i) {
    sqlite3_exec(db,
                 "INSERT INTO holdings (asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy,"
                 " accrued_interest, created_at, updated_at) VALUES ('cash', 'C' || (SELECT count(*) FROM holdings), 'Cash',"
                 " 10000, 1, 'THB', 0, '2026-05-01 00:00:00', '2026-05-01 00:00:00')",
                 nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt *select = nullptr, *update = nullptr, *insert = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM holdings WHERE id = 500", -1, &select, nullptr);
  sqlite3_prepare_v2(db, "UPDATE holdings SET quantity = ?, avg_cost_native = ?, updated_at = ? WHERE id = 500", -1,
                     &update, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO transactions (holding_id, type, state, order_date, effective_date, units,"
                         " amount_native, nav_used, fees_native, swap_pair_id, confirmation_no, notes, created_at,"
                         " updated_at) VALUES (500, 'buy', 'executed', '2026-05-21', NULL, 1, -1, 1, 0, NULL, NULL, NULL,"
                         " ?, ?)", -1, &insert, nullptr);
  return timed_buy_statements(db, select, update, insert, 4, buys);
}

// Sequential POSTs; `slow_first_on_connection` (if given) counts the samples above 2 ms
// that were the first request on a new connection.
Percentiles timed_posts(int port, const std::string& path, int count, const std::function<void()>& before_each = {},
                        int* slow_first_on_connection = nullptr) {
  nuvra::bench::LoopbackClient client(port);
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    if (before_each) before_each();
    client.ready();
    auto begin = steady_clock::now();
    auto answer = client.post(path, BUY_BODY);
    double micros = duration<double, std::micro>(steady_clock::now() - begin).count();
    samples.push_back(micros);
    if (!answer.ok || answer.status != 200) {
      std::fprintf(stderr, "POST %s failed\n", path.c_str());
      std::exit(1);
    }
    if (slow_first_on_connection && micros > 2000 && answer.first_on_connection) ++*slow_first_on_connection;
  }
  return percentiles(samples);
}

void write_rows(BareServer& bare, int buys) {
  BenchApp bench;
  std::int64_t cash_id = bench.insert_bonds_and_cash(500);
  std::string buy_path = "/api/portfolio/holdings/" + std::to_string(cash_id) + "/buy";
  auto raw = raw_sqlite_buys(buys);
  auto round_trip = timed_posts(bare.port(), "/buy", buys);
  int slow_first = 0;
  auto sequential = timed_posts(bench.port(), buy_path, buys, {}, &slow_first);
  int slow = static_cast<int>(std::count_if(sequential.samples.begin(), sequential.samples.end(), [](double v) { return v > 2000; }));
  Percentiles reference;
  reference.mean = raw.mean + round_trip.mean;
  reference.p99 = raw.p99 + round_trip.p99;
  std::printf("3. buy, sequential (%d):  mean %7.0f us  p99 %7.0f us  | raw SQLite %5.0f + bare round trip %5.0f = %5.0f us"
              " mean | ratio %4.2fx\n",
              buys, sequential.mean, sequential.p99, raw.mean, round_trip.mean, reference.mean,
              sequential.mean / reference.mean);
  Percentiles on_schema;
  {
    nuvra::Session session = bench.app().db().session();
    on_schema = raw_sqlite_buys_on_schema(buys, session);
  }
  std::printf("   raw SQLite on the program's own tables and indexes: mean %.0f  p50 %.0f  p99 %.0f  p99.9 %.0f us"
              " | + bare round trip = %.0f us mean | ratio %4.2fx\n",
              on_schema.mean, on_schema.p50, on_schema.p99, on_schema.p999, on_schema.mean + round_trip.mean,
              sequential.mean / (on_schema.mean + round_trip.mean));
  std::printf("   buy p50 %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  max %.0f us | raw SQLite p50 %.0f  p99 %.0f  p99.9 %.0f"
              " | bare round trip p50 %.0f  p99 %.0f  p99.9 %.0f | buys over 2 ms: %d, of them first on a connection: %d\n",
              sequential.p50, sequential.p90, sequential.p99, sequential.p999, sequential.max, raw.p50, raw.p99, raw.p999,
              round_trip.p50, round_trip.p99, round_trip.p999, slow, slow_first);

  auto summary_client = bench.client();
  auto after_summary = timed_posts(bench.port(), buy_path, buys / 4, [&] {
    summary_client.Get("/api/portfolio/summary", WINDOW_HEADERS);
  });
  std::printf("4. buy right after a summary was computed:  mean %7.0f us  p99 %7.0f us  | buy without one (3) mean %5.0f us"
              " | ratio %4.2fx\n",
              after_summary.mean, after_summary.p99, sequential.mean, after_summary.mean / sequential.mean);

  nuvra::bench::LoopbackClient client(bench.port());
  double quantity = 0;
  for (const auto& view : (*nuvra::parse_json(std::string(client.get("/api/portfolio/summary").body)))["holdings"]) {
    if (view["id"] == cash_id) quantity = view["quantity"];
  }
  std::vector<double> shown;
  int stale = 0;
  for (int i = 0; i < 200; ++i) {
    client.ready();
    auto begin = steady_clock::now();
    client.post(buy_path, BUY_BODY);
    client.ready();
    auto reply = client.get("/api/portfolio/summary");
    shown.push_back(milliseconds_since(begin));
    quantity += 1;
    for (const auto& view : (*nuvra::parse_json(std::string(reply.body)))["holdings"]) {
      if (view["id"] == cash_id && view["quantity"] != quantity) stale++;
    }
  }
  auto figures = percentiles(shown);
  // The same two round trips to the bare server, with the same answer bytes: the cost of the
  // transfer alone.
  bare.serve("/summary", std::string(client.get("/api/portfolio/summary").body));
  nuvra::bench::LoopbackClient bare_client(bare.port());
  std::vector<double> transfer;
  for (int i = 0; i < 200; ++i) {
    bare_client.ready();
    auto begin = steady_clock::now();
    bare_client.post("/buy", BUY_BODY);
    bare_client.ready();
    bare_client.get("/summary");
    transfer.push_back(milliseconds_since(begin));
  }
  auto transfer_only = percentiles(transfer);
  std::printf("5. buy, then GET /summary showing it, 500 holdings: mean %.2f ms  p50 %.2f ms  p99 %.2f ms  stale %d"
              "  | bare server, same bytes: mean %.2f ms  p50 %.2f ms | goal < 5 ms; full recomputes: %d\n",
              figures.mean, figures.p50, figures.p99, stale, transfer_only.mean, transfer_only.p50,
              bench.cache().full_recompute_count());
}

// ---- processes ----

struct Child {
  pid_t pid = 0;
  steady_clock::time_point started;
};

Child spawn(const std::vector<std::string>& arguments, const nuvra::Environment& environment) {
  nuvra::testing::CStringList argv(arguments);
  nuvra::testing::CStringList envp(nuvra::testing::environment_entries(environment));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Child child;
  child.started = steady_clock::now();
  if (posix_spawn(&child.pid, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", arguments[0].c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Milliseconds from the spawn to the first 200 of /api/health.
double wait_for_health(const Child& child, int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(0, 200000);
  while (steady_clock::now() - child.started < seconds(10)) {
    auto reply = client.Get("/api/health", WINDOW_HEADERS);
    if (reply && reply->status == 200) return milliseconds_since(child.started);
    std::this_thread::sleep_for(microseconds(200));
  }
  std::fprintf(stderr, "server never answered\n");
  std::exit(1);
}

double terminate_and_wait(const Child& child) {
  auto sent = steady_clock::now();
  kill(child.pid, SIGTERM);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return milliseconds_since(sent);
}

long peak_rss_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;  // MiB
  }
  return -1;
}

std::string nuvra_binary() { return (self_path().parent_path() / "nuvra").string(); }

struct Started {
  Child child;
  int port;
  double to_first_200_ms;
};

Started start_nuvra(const fs::path& data, const nuvra::Environment& extra = {}) {
  int port = free_port();
  auto environment = nuvra::testing::hermetic_environment(data);
  environment.erase("NUVRA_SCHEDULER");  // the real start-up: the scheduler's timer and its prewarm
  for (const auto& [key, value] : extra) environment[key] = value;
  Child child = spawn({nuvra_binary(), "serve", "--port", std::to_string(port)}, environment);
  return {child, port, wait_for_health(child, port)};
}

Started start_bare() {
  int port = free_port();
  Child child = spawn({self_path().string(), "--bare-server", std::to_string(port)}, {});
  return {child, port, wait_for_health(child, port)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void startup_row() {
  std::vector<double> ours, bare;
  for (int i = 0; i < 10; ++i) {
    TempDir data;
    auto started = start_nuvra(data.path());
    ours.push_back(started.to_first_200_ms);
    terminate_and_wait(started.child);
    auto reference = start_bare();
    bare.push_back(reference.to_first_200_ms);
    terminate_and_wait(reference.child);
  }
  std::printf("6. start to first 200, empty data folder: median %.1f ms  slowest %.1f ms  | bare server median %.1f ms"
              " | ratio %.2fx\n",
              median(ours), *std::max_element(ours.begin(), ours.end()), median(bare), median(ours) / median(bare));
}

// A data folder holding `holdings` bonds and cash, made by the program itself.
void fill_folder(const fs::path& data, int holdings) {
  nuvra::Environment environment = {{"NUVRA_SCHEDULER", "manual"}};
  BenchApp bench(environment, data);
  bench.insert_bonds_and_cash(holdings);
}

void shutdown_rows() {
  TempDir data;
  fill_folder(data.path(), 500);
  MarketFake market;
  market.upstream().set_latency(milliseconds(300));
  struct Variant {
    const char* name;
    nuvra::Environment environment;
    bool idle;
  };
  const Variant variants[] = {{"upstream unreachable", {}, false},
                              {"upstream answering after 300 ms", market.environment(), false},
                              {"an idle keep-alive connection open", {}, true}};
  // With `idle`, one answered request leaves its connection open and waiting for the next.
  auto terminate = [](const Started& started, bool idle) {
    std::optional<nuvra::bench::LoopbackClient> client;
    if (idle) {
      client.emplace(started.port);
      client->get("/api/health");
    }
    std::this_thread::sleep_for(milliseconds(30));  // the prewarm is in its rate look-ups
    return terminate_and_wait(started.child);
  };
  for (const auto& variant : variants) {
    std::vector<double> ours, bare;
    for (int i = 0; i < 5; ++i) {
      ours.push_back(terminate(start_nuvra(data.path(), variant.environment), variant.idle));
      bare.push_back(terminate(start_bare(), variant.idle));
    }
    std::printf("7. SIGTERM 30 ms after the first 200, 500 holdings, %s: median %.1f ms  slowest %.1f ms  | bare server"
                " median %.1f ms\n",
                variant.name, median(ours), *std::max_element(ours.begin(), ours.end()), median(bare));
  }
}

void memory_row() {
  TempDir data;
  fill_folder(data.path(), 3000);
  auto started = start_nuvra(data.path());
  auto client = nuvra::bench::keep_alive_client(started.port);
  auto summary = client.Get("/api/portfolio/summary", WINDOW_HEADERS);
  client.Get("/api/portfolio/holdings", WINDOW_HEADERS);
  auto views = nuvra::parse_json(summary->body);
  std::int64_t last_cash = 0;
  for (const auto& view : (*views)["holdings"]) {
    if (view["asset_type"] == "cash") last_cash = view["id"];
  }
  for (int i = 0; i < 20; ++i) {
    client.Post(("/api/portfolio/holdings/" + std::to_string(last_cash) + "/buy").c_str(), WINDOW_HEADERS, BUY_BODY,
                "application/json");
    client.Get("/api/portfolio/summary", WINDOW_HEADERS);
  }
  client.Get("/api/portfolio/summary?fresh=true", WINDOW_HEADERS);
  long ours = peak_rss_of(started.child.pid);
  terminate_and_wait(started.child);
  auto reference = start_bare();
  long bare = peak_rss_of(reference.child.pid);
  terminate_and_wait(reference.child);
  std::printf("8. peak RSS of nuvra serve, 3000 holdings (summary %zu KB, 20 buys, a fresh recompute): %ld MiB"
              "  | bare server %ld MiB | goal < 250 MB\n",
              summary->body.size() / 1024, ours, bare);
}

// p50/p99 (µs) of `requests` GET /api/health on one kept connection, each after a 20 ms
// pause. Reconnects after the keep-alive count happen outside the samples.
Percentiles paused_gets(int port, int requests) {
  nuvra::bench::LoopbackClient client(port);
  client.get("/api/health");
  std::vector<double> samples;
  for (int i = 0; i < requests; ++i) {
    client.ready();
    std::this_thread::sleep_for(milliseconds(20));
    auto begin = steady_clock::now();
    auto answer = client.get("/api/health");
    samples.push_back(duration<double, std::micro>(steady_clock::now() - begin).count());
    if (!answer.ok || answer.status != 200) {
      std::fprintf(stderr, "GET /api/health after a pause failed\n");
      std::exit(1);
    }
  }
  return percentiles(samples);
}

void idle_pause_row(BareServer& bare) {
  BenchApp bench;
  auto ours = paused_gets(bench.port(), 300);
  auto reference = paused_gets(bare.port(), 300);
  print_row("9. GET /api/health after a 20 ms pause", "us", ours, "bare server", reference);
}

int run_bare_server(int port) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.Get("/api/health", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"status":"ok"})", "application/json");
  });
  if (!server.bind_to_port("127.0.0.1", port)) return 1;
  std::thread serving([&] { server.listen_after_bind(); });
  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  serving.join();
  return 0;
}

// One warm summary size, for looking at the transfer alone under perf or strace:
// `bench_speed --probe HOLDINGS REQUESTS`.
int probe(int holdings, int requests) {
  BenchApp bench;
  bench.insert_bonds_and_cash(holdings);
  BareServer bare;
  warm_summary_row(bench, bare, holdings, requests);
  return 0;
}

// Row 5 taken apart, for looking at the written-then-read path alone:
// `bench_speed --probe-write HOLDINGS ROUNDS`. Each round times the buy and the read
// after it separately; `pause` rounds first sleep as long as the main row's client
// spends parsing the answer, the others go back to back. `earlier_buys` are made first,
// as rows 3 and 4 do before row 5.
int probe_write(int holdings, int rounds, int earlier_buys) {
  BenchApp bench;
  std::int64_t cash_id = bench.insert_bonds_and_cash(holdings);
  std::string buy_path = "/api/portfolio/holdings/" + std::to_string(cash_id) + "/buy";
  nuvra::bench::LoopbackClient client(bench.port());
  for (int i = 0; i < earlier_buys; ++i) client.post(buy_path, BUY_BODY);
  auto first = client.get("/api/portfolio/summary");
  auto parse_begin = steady_clock::now();
  nuvra::parse_json(std::string(first.body));
  auto parse_time = steady_clock::now() - parse_begin;
  for (bool pause : {false, true}) {
    std::vector<double> buy, read, both;
    for (int i = 0; i < rounds; ++i) {
      if (pause) std::this_thread::sleep_for(parse_time);
      client.ready();
      auto begin = steady_clock::now();
      client.post(buy_path, BUY_BODY);
      double bought = milliseconds_since(begin);
      client.ready();
      auto read_begin = steady_clock::now();
      client.get("/api/portfolio/summary");
      read.push_back(milliseconds_since(read_begin));
      buy.push_back(bought);
      both.push_back(milliseconds_since(begin));
    }
    auto b = percentiles(buy), r = percentiles(read), t = percentiles(both);
    std::printf("%s: buy p50 %.2f p99 %.2f | read p50 %.2f p99 %.2f | both mean %.2f p50 %.2f p99 %.2f ms\n",
                pause ? "paused as long as a parse" : "back to back", b.p50, b.p99, r.p50, r.p99, t.mean,
                t.p50, t.p99);
  }
  std::printf("(parse of one answer: %.2f ms)\n", duration<double, std::milli>(parse_time).count());
  return 0;
}

// Row 3 alone, for looking at the buy under perf: `bench_speed --probe-buy BUYS`.
int probe_buy(int buys) {
  BenchApp bench;
  std::int64_t cash_id = bench.insert_bonds_and_cash(500);
  auto figures = timed_posts(bench.port(), "/api/portfolio/holdings/" + std::to_string(cash_id) + "/buy", buys);
  auto& db = bench.app().db();
  std::error_code error;
  auto log_bytes = fs::file_size(fs::path(db.bound_path().string() + "-wal"), error);
  std::printf("buy p50 %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  mean %.0f us | background checkpoints %d, of them"
              " letting the log start over %d; log file %.1f MB\n",
              figures.p50, figures.p90, figures.p99, figures.p999, figures.mean, db.background_checkpoints(),
              db.background_log_restarts(), error ? 0.0 : static_cast<double>(log_bytes) / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--probe-buy") return probe_buy(std::atoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "--bare-server") return run_bare_server(std::atoi(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "--probe") return probe(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc >= 4 && std::string(argv[1]) == "--probe-write") {
    return probe_write(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 0);
  }
  std::vector<int> numbers;  // flags such as --benchmark_counters_tabular (run_all.sh) are ignored
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--", 0) != 0) numbers.push_back(std::atoi(argv[i]));
  }
  int warm_requests = numbers.size() > 0 ? numbers[0] : 4000;
  int buys = numbers.size() > 1 ? numbers[1] : 2000;
  const char* rows = std::getenv("BENCH_ROWS");  // e.g. "3,6": only those rows
  auto wanted = [&](int row) { return !rows || std::string(rows).find(std::to_string(row)) != std::string::npos; };
  BareServer bare;
  if (wanted(1)) {
    {
      MarketFake market;
      BenchApp bench(market.environment());
      serve_fx(market);
      build_mixed(bench, market);
      warm_summary_row(bench, bare, 60, warm_requests);
    }
    for (int holdings : {500, 3000}) {
      BenchApp bench;
      bench.insert_bonds_and_cash(holdings);
      warm_summary_row(bench, bare, holdings, warm_requests);
    }
  }
  if (wanted(2)) static_row(bare, warm_requests);
  if (wanted(3) || wanted(4) || wanted(5)) write_rows(bare, buys);
  if (wanted(6)) startup_row();
  if (wanted(7)) shutdown_rows();
  if (wanted(8)) memory_row();
  if (wanted(9)) idle_pause_row(bare);
  return 0;
}
