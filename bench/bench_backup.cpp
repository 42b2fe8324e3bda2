// Backup and restore of a 100 MB database with a cached master key (goals: each under 2 s,
// peak memory under twice the database size), and the master-key derivation on its own.
// Peak memory is the rise of the process's resident high-water mark over its level before
// the operation (the kernel's counter is reset before each one).
//
// Usage: bench_backup [database_mb=100]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "backup/backup_service.h"
#include "backup/container.h"
#include "backup/master_key.h"
#include "backup/restore.h"
#include "core/logging.h"
#include "support/test_app.h"

namespace {

using namespace std::chrono;

// Fills a database to a given size, then runs three rounds that back it up to disk and restore
// from the file just written, timing each step and reading its peak memory from the kernel. The
// helpers read and reset the counters under /proc/self, so the figures depend on Linux. A reset
// must come right before the step it measures and the peak must be read right after it. status_kib
// returns the number after the first line that starts with the given field, or 0 if there is none.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Resets the high-water mark to the current resident size; returns that size.
long reset_peak() {
  // The temporary stream closes at the end of this statement, which flushes the write; the reset
  // is therefore done before the resident size is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:");
}

double seconds_since(steady_clock::time_point start) { return duration<double>(steady_clock::now() - start).count(); }

// Transactions with varied text and numbers, about 100 MB on disk.
void fill(nuvra::App& app, std::uint64_t target_bytes) {
  nuvra::Session session = app.db().session();
  // The transactions below all refer to holding 1, so this row has to exist first.
  session.exec("INSERT INTO holdings (id, asset_type, symbol, display_name, quantity, avg_cost_native, native_ccy, "
               "accrued_interest, created_at, updated_at) VALUES (1, 'cash', 'THB', 'cash', 1, 1, 'THB', 0, "
               "'2026-01-01 00:00:00', '2026-01-01 00:00:00')");
  // A xorshift generator with a fixed seed, so runs insert the same sequence of values. The state
  // must not be zero, since zero would only ever produce zero.
  std::uint64_t seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // Size is checked between batches of 20,000 rows, so the file can pass the target by up to one
  // batch.
  for (int batch = 0; std::filesystem::file_size(app.db().bound_path()) < target_bytes; ++batch) {
    session.write([&] {
      auto insert = session.prepare(
          "INSERT INTO transactions (holding_id, type, state, order_date, units, amount_native, nav_used, "
          "confirmation_no, notes, created_at, updated_at) VALUES (1, 'buy', 'executed', ?, ?, ?, ?, ?, ?, "
          "'2026-01-01 00:00:00', '2026-01-01 00:00:00')");
      for (int i = 0; i < 20000; ++i) {
        std::uint64_t r = next();
        // Days stay within 1 to 28, which exist in every month. For r = 100 the month is 100 % 12
        // + 1 = 5 and the day is 100 % 28 + 1 = 17.
        insert.bind(1, "2025-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28));
        insert.bind(2, static_cast<double>(r % 100000) / 7.0);
        insert.bind(3, static_cast<double>(r % 10000000) / 3.0);
        insert.bind(4, static_cast<double>(r % 1000) / 11.0);
        insert.bind(5, "CNF-" + std::to_string(r));
        insert.bind(6, "monthly plan note " + std::to_string(next() % 1000000) + " fund " + std::to_string(r % 97));
        insert.run();
        insert.reset();
      }
    });
    // In WAL mode new pages go to a separate file first. The checkpoint moves them into the main
    // file, whose size the loop condition reads.
    app.db().checkpoint_wal();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t database_mb = argc > 1 ? std::stoull(argv[1]) : 100;
  nuvra::testing::TestAppOptions options;
  options.serve = false;
  nuvra::testing::TestApp test(options);
  nuvra::init_logging(nuvra::LogLevel::warning);
  nuvra::App& app = test.app();
  // The shift turns megabytes into bytes: 100 << 20 is 104,857,600.
  fill(app, database_mb << 20);
  double db_mb = static_cast<double>(std::filesystem::file_size(app.db().bound_path())) / (1 << 20);

  auto start = steady_clock::now();
  nuvra::backup::derive_master_key("4821", std::string(16, 's'));
  std::printf("key derivation (Argon2id t=4 m=512 MiB p=4): %.3f s\n", seconds_since(start));

  // The rounds use this fixed 32-byte key rather than the one derived above, so the derivation
  // cost stays out of their times.
  app.service<nuvra::backup::MasterKeyService>().set_master_key(std::string(32, 'k'));
  for (int round = 1; round <= 3; ++round) {
    // Moves the app's test clock, not steady_clock, so the measured durations are unaffected.
    test.clock().advance(minutes(1));
    long before = reset_peak();
    start = steady_clock::now();
    nuvra::Json written = nuvra::backup::auto_backup_to_disk(app);
    double backup_s = seconds_since(start);
    // Both readings are in KiB. A start of 102,400 and a peak of 256,000 give +150 MB, or 1.50x
    // for a 100 MB database.
    double backup_peak_mb = static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;

    before = reset_peak();
    start = steady_clock::now();
    // Restores into the same running app, so the next round backs up the database this one
    // restored.
    nuvra::backup::restore_from_path(app, written["path"].get<std::string>(), std::nullopt);
    double restore_s = seconds_since(start);
    double restore_peak_mb = static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;

    std::printf("round %d: database %.1f MB, backup %.1f MB\n", round, db_mb,
                written["size_bytes"].get<double>() / (1 << 20));
    std::printf("  backup  %.3f s, peak memory +%.1f MB (%.2fx database)\n", backup_s, backup_peak_mb,
                backup_peak_mb / db_mb);
    std::printf("  restore %.3f s, peak memory +%.1f MB (%.2fx database)\n", restore_s, restore_peak_mb,
                restore_peak_mb / db_mb);
  }
  return 0;
}
