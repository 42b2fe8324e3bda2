// `nuvra serve` killed with SIGKILL again and again in the middle of mixed writes over
// HTTP: after every restart the database passes integrity_check and every write that was
// answered with success is there (holdings, trades, edits, settings).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/runtime.h"
#include "core/files.h"
#include "support/serve_process.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// The test makes one start more than this: 20 rounds of writing and killing, then start 21, which
// checks what the last kill left and writes nothing.
constexpr int CYCLES = 20;
constexpr int WRITERS = 4;
constexpr auto WRITE_TIME = std::chrono::milliseconds(600);

// What the server acknowledged, across every cycle.
struct Acknowledged {
  // Guards the fields below while the writer threads run. They take it to record an answer or to
  // read ids, not across a request, so the requests of different writers can overlap.
  std::mutex mutex;
  std::map<std::string, std::int64_t> holdings;      // symbol -> id
  std::map<int, std::int64_t> own;                   // writer -> the first holding it created
  std::map<std::int64_t, std::string> notes;         // that holding's id -> last acknowledged notes
  std::vector<std::int64_t> trades;                  // transaction ids
  std::map<std::string, std::string> settings;       // key -> value
  int writes = 0;
  int edits = 0;
  int settings_writes = 0;

  // Returns a copy, in symbol order, so a writer can pick an id and send its request without
  // holding the lock.
  std::vector<std::int64_t> holding_ids() {
    std::lock_guard lock(mutex);
    std::vector<std::int64_t> ids;
    for (const auto& [symbol, id] : holdings) ids.push_back(id);
    return ids;
  }
};

// Tags are "{cycle}-{writer}-{step}": one writer's later writes have larger (cycle, step).
std::pair<int, int> tag_order(const std::string& tag) {
  // "3-1-12" gives {3, 12}, and pairs compare the cycle first, so {4, 0} counts as later. Text
  // that does not parse leaves zeros, which sort before any recorded tag because cycles count from
  // 1.
  int cycle = 0, writer = 0, step = 0;
  std::sscanf(tag.c_str(), "%d-%d-%d", &cycle, &writer, &step);
  return {cycle, step};
}

// The stored value is the acknowledged one, or a later one of the same writer whose commit
// happened but whose answer the kill cut off; never an older one.
bool same_or_newer(const std::string& stored, const std::string& acknowledged, std::size_t prefix) {
  // `prefix` is the number of characters before the tag: 1 for the "n" of notes, 0 for settings.
  // The length check keeps substr from throwing when a missing value arrives here as an empty
  // string.
  if (stored.size() < prefix || acknowledged.size() < prefix) return false;
  return tag_order(stored.substr(prefix)) >= tag_order(acknowledged.substr(prefix));
}

// One writer until `stop` or the server goes away: creates, buys, edits and settings in turn.
void write_until_killed(int port, int writer, int cycle, Acknowledged& acked, const std::atomic<bool>& stop) {
  httplib::Client client("127.0.0.1", port);
  // The limits bound how long a writer can wait for a server that is gone, and so how long the
  // join at the end of a cycle takes.
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(5, 0);
  for (int step = 0; !stop.load(); ++step) {
    std::string tag = std::to_string(cycle) + "-" + std::to_string(writer) + "-" + std::to_string(step);
    auto ids = acked.holding_ids();
    // With no holding yet there is nothing to buy into, so the step creates one. Otherwise step 4
    // creates, 5 buys, 6 edits and 7 writes a setting.
    int kind = ids.empty() ? 0 : step % 4;
    if (kind == 0) {
      std::string symbol = "C" + tag;
      auto reply = client.Post("/api/portfolio/holdings",
                               dump_json(Json{{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol},
                                              {"quantity", 1}}),
                               "application/json");
      // Without a reply nobody knows whether the write was committed, so it is not recorded, and
      // the writer ends because the server is gone.
      if (!reply) return;
      if (reply->status == 201) {
        std::lock_guard lock(acked.mutex);
        acked.holdings[symbol] = body_of(reply)["id"];
        // emplace leaves an existing entry alone, so a writer keeps editing its first holding in
        // later cycles as well.
        acked.own.emplace(writer, body_of(reply)["id"]);
        ++acked.writes;
      }
    } else if (kind == 1) {
      // Buys may go to another writer's holding: with three ids, step 5 takes ids[2]. That is fine
      // because trades are checked by their own ids, not by the holding.
      std::int64_t id = ids[static_cast<std::size_t>(step) % ids.size()];
      auto reply = client.Post(("/api/portfolio/holdings/" + std::to_string(id) + "/buy").c_str(),
                               dump_json(Json{{"order_date", "2026-05-20"}, {"units", 1}, {"amount_native", 1},
                                              {"nav_used", 1}}),
                               "application/json");
      if (!reply) return;
      if (reply->status == 200) {
        std::lock_guard lock(acked.mutex);
        acked.trades.push_back(body_of(reply)["id"]);
        ++acked.writes;
      }
    } else if (kind == 2) {
      // Each writer edits only its own holding, so its last acknowledged notes are well defined.
      std::int64_t id = 0;
      {
        std::lock_guard lock(acked.mutex);
        if (acked.own.count(writer)) id = acked.own[writer];
      }
      // 0 stands for "no holding of this writer acknowledged yet"; the loop goes on with the next
      // step.
      if (id == 0) continue;
      std::string notes = "n" + tag;
      auto reply = client.Patch(("/api/portfolio/holdings/" + std::to_string(id)).c_str(),
                                dump_json(Json{{"notes", notes}}), "application/json");
      if (!reply) return;
      if (reply->status == 200) {
        std::lock_guard lock(acked.mutex);
        acked.notes[id] = notes;
        ++acked.writes;
        ++acked.edits;
      }
    } else {
      // One key per writer, so its values come from a single thread in rising tag order.
      std::string key = "crash_test_" + std::to_string(writer);
      auto reply = client.Put("/api/portfolio/app-settings", dump_json(Json{{key, tag}}), "application/json");
      if (!reply) return;
      if (reply->status == 200) {
        std::lock_guard lock(acked.mutex);
        acked.settings[key] = tag;
        ++acked.writes;
        ++acked.settings_writes;
      }
    }
  }
}

struct Found {
  std::string integrity;
  std::map<std::string, std::int64_t> holdings;
  std::map<std::int64_t, std::string> notes;
  std::set<std::int64_t> trades;
};

Found read_database(const fs::path& path) {
  Found found;
  sqlite3* connection = Database::open_connection(path, true);
  {
    // The inner block ends the statements' lifetime before the connection is closed;
    // sqlite3_close_v2 would otherwise put off the real close.
    Statement check(connection, "PRAGMA integrity_check");
    // SQLite answers with the single row "ok" for an intact database, else with rows naming
    // problems, of which the first is kept for the failure message.
    found.integrity = check.step() ? check.get_text("integrity_check") : "no answer";
    Statement holdings(connection, "SELECT id, symbol, notes FROM holdings");
    while (holdings.step()) {
      found.holdings[holdings.get_text("symbol")] = holdings.get_int("id");
      found.notes[holdings.get_int("id")] = holdings.get_text("notes");
    }
    Statement trades(connection, "SELECT id FROM transactions");
    while (trades.step()) found.trades.insert(trades.get_int("id"));
  }
  sqlite3_close_v2(connection);
  return found;
}

TEST(CrashRecovery, TwentyKillsDuringMixedWritesLoseNoAcknowledgedWrite) {
  if (!fs::exists(executable_dir() / "nuvra")) GTEST_SKIP() << "the nuvra program is not built beside the tests";
  TempDir temp;
  fs::path data = temp.path() / "data";
  Environment environment = hermetic_environment(data);
  // Lives outside the loop, so each restart is checked against the acknowledged writes of all
  // cycles before it.
  Acknowledged acked;
  int checks = 0;
  for (int cycle = 1; cycle <= CYCLES + 1; ++cycle) {
    ServeProcess serve(temp.path(), environment);
    int port = serve.wait_for_port();
    ASSERT_GT(port, 0) << "cycle " << cycle << ": " << serve.output();

    if (cycle > 1) {  // the restart after a kill
      // Read before this cycle's writers start, so nothing they add can hide a loss.
      Found found = read_database(data / "portfolio.db");
      ASSERT_EQ(found.integrity, "ok") << "cycle " << cycle;
      std::lock_guard lock(acked.mutex);
      for (const auto& [symbol, id] : acked.holdings) {
        ASSERT_TRUE(found.holdings.count(symbol)) << "cycle " << cycle << ": lost holding " << symbol;
        EXPECT_EQ(found.holdings[symbol], id);
      }
      for (auto id : acked.trades) ASSERT_TRUE(found.trades.count(id)) << "cycle " << cycle << ": lost trade " << id;
      for (const auto& [id, notes] : acked.notes) {
        // For a vanished id operator[] yields an empty string, which same_or_newer rejects as
        // shorter than the prefix.
        EXPECT_TRUE(same_or_newer(found.notes[id], notes, 1))
            << "cycle " << cycle << ": holding " << id << " has " << found.notes[id] << ", acknowledged " << notes;
      }
      Json settings = *parse_json(*read_file(data / "app_settings.json"));
      for (const auto& [key, value] : acked.settings) {
        // A missing key reads as an empty string, whose tag is {0, 0} and therefore older than any
        // acknowledged one.
        std::string stored = settings.value(key, std::string());
        EXPECT_TRUE(same_or_newer(stored, value, 0)) << "cycle " << cycle << ": " << key << " = " << stored;
      }
      ++checks;
    }
    if (cycle > CYCLES) break;

    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < WRITERS; ++writer) {
      writers.emplace_back(write_until_killed, port, writer, cycle, std::ref(acked), std::cref(stop));
    }
    std::this_thread::sleep_for(WRITE_TIME);
    // The kill comes before `stop` is set; the other way round the writers could finish their
    // requests first and the server would die idle.
    serve.signal(SIGKILL);  // in the middle of the writes
    stop = true;
    // The threads hold references to `stop` and `acked`, so they must end before this cycle's
    // scope does and before the next check reads the records.
    for (auto& thread : writers) thread.join();
    // A process ended by a signal has no exit code of its own; -1 is expected here, where a clean
    // stop gives 0.
    EXPECT_EQ(serve.wait_exit(), -1);
  }
  std::lock_guard lock(acked.mutex);
  std::cout << "crash test: " << CYCLES << " kill -9 cycles, " << checks << " restarts checked, " << acked.writes
            << " acknowledged writes (" << acked.holdings.size() << " holdings, " << acked.trades.size()
            << " trades, " << acked.edits << " edits, " << acked.settings_writes
            << " settings writes), none lost, integrity_check ok after every restart\n";
  EXPECT_EQ(checks, CYCLES);
  // Shows that the run really wrote something: a restart check over nearly empty records would
  // pass without proving much.
  EXPECT_GT(acked.holdings.size(), static_cast<std::size_t>(CYCLES));
}

}  // namespace
}  // namespace nuvra::testing
