/*
 * Deletes the portfolio rows once the confirmation phrase matches and the safety steps have run.
 * The order is the protection: database copy, then automatic backup, then one write transaction,
 * then the cache. A failed copy or deletion ends in refuse_failed.
 */
#include "backup/data_reset.h"

#include "backup/backup_service.h"
#include "backup/refusal.h"
#include "core/logging.h"
#include "store/safety_copies.h"
#include "store/schema.h"
#include "valuation/portfolio_cache.h"

namespace nuvra::backup {

namespace {

auto log() { return logger("backup"); }

// The message says the data is intact, so use this only before the deletion or after its rollback.
[[noreturn]] void refuse_failed(const std::string& error) {
  refuse(500, "ลบไม่สำเร็จ ข้อมูลยังอยู่ครบ: " + error, "reset_failed");
}

// Tables are created referenced-first, so the reverse order deletes dependents first.
std::vector<std::string> tables_to_wipe(Session& session) {
  std::vector<std::string> tables;
  // Goes first and is skipped in the loop below, so it isn't listed twice. Tables absent from this
  // database are left out, since a DELETE on them would fail the whole transaction.
  if (table_exists(session, "holding_photo")) tables.push_back("holding_photo");
  const auto& definitions = portfolio_tables();
  for (auto table = definitions.rbegin(); table != definitions.rend(); ++table) {
    if (table->name != "holding_photo" && table_exists(session, table->name)) tables.push_back(table->name);
  }
  return tables;
}

}  // namespace

Json reset_data(App& app, const Json& body) {
  const Json* confirm = json_member(body, "confirm");
  // An exact comparison: no trimming, and a value that isn't text is refused.
  if (!confirm || !confirm->is_string() || *confirm != messages::RESET_CONFIRM_PHRASE) {
    refuse(400, messages::RESET_CONFIRM, "reset_confirm_mismatch");
  }
  std::optional<fs::path> safety_copy;
  try {
    fs::path live = app.db().bound_path();
    if (fs::exists(live)) {
      safety_copy = history_copy_path(live, "pre-reset-" + file_stamp(app.clock().local_now()));
      {
        // Held across both steps. The checkpoint moves commits from the write-ahead log into the
        // main file before it is copied, and the block ends the hold before the backup below.
        Database::FileHold hold = app.db().hold_file();
        app.db().checkpoint_wal();
        copy_database(live, *safety_copy);
      }
      log()->info("reset: full DB safety copy → {}", safety_copy->filename().string());
    }
  } catch (const std::exception& error) {
    refuse_failed(error.what());
  }
  Json json_backup = nullptr;
  try {
    json_backup = auto_backup_to_disk(app)["filename"];
  } catch (const std::exception& error) {
    log()->warn("reset: backup failed (file-copy safety net OK)");
  }
  std::int64_t deleted = 0;
  std::size_t table_count = 0;
  try {
    Session session = app.db().session();
    // An exception from any DELETE leaves the lambda, so no table is wiped alone.
    session.write([&] {
      auto tables = tables_to_wipe(session);
      table_count = tables.size();
      for (const std::string& table : tables) {
        // Table names come from the program's own table list, never from the request.
        deleted += session.prepare("DELETE FROM \"" + table + "\"").run();
      }
    });
  } catch (const std::exception& error) {
    refuse_failed(error.what());
  }
  log()->info("reset: wiped {} rows across {} tables", deleted, table_count);
  // Done after the commit; earlier, a reader could refill the cache from the old rows.
  app.service<PortfolioCache>().invalidate_holdings_cache();
  return Json{{"deleted_rows", deleted},
              {"safety_copy", safety_copy ? Json(safety_copy->string()) : Json(nullptr)},
              {"json_backup", json_backup}};
}

}  // namespace nuvra::backup
