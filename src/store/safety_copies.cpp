#include "store/safety_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/files.h"
#include "core/logging.h"
#include "store/schema.h"

namespace nuvra {

namespace {

auto log() { return logger("portfolio_db"); }

void remove_sidecars(const fs::path& database_path) {
  std::error_code error;
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path sidecar = database_path;
    sidecar += suffix;
    fs::remove(sidecar, error);
  }
}

// Copies `source` to `target` through a temporary file in the target's folder, flushed
// before it is renamed into place, so a crash never leaves a half-copied database.
void copy_file_durably(const fs::path& source, const fs::path& target) {
  fs::path temporary = target;
  temporary += ".tmp";
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
  int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  std::error_code error;
  fs::last_write_time(temporary, fs::last_write_time(source, error), error);
  fs::rename(temporary, target);
}

}  // namespace

fs::path history_copy_path(const fs::path& database_path, const std::string& name) {
  return first_free_name(database_path.parent_path() / "history" / (name + ".db"));
}

std::optional<fs::path> snapshot_db(Database& db, const Clock& clock, const std::string& tag) {
  // A restore or a data-source switch cannot replace the file while it is being copied.
  Database::FileHold hold = db.hold_file();
  fs::path path = db.bound_path();
  if (!fs::exists(path)) return std::nullopt;
  db.checkpoint_wal();
  fs::path copy = history_copy_path(path, tag + "-" + path.stem().string() + "-" + file_stamp(clock.local_now()));
  copy_database(path, copy);
  log()->info("portfolio db: {} safety copy → {}", tag, copy.filename().string());
  return copy;
}

Json restore_db_from_file(Database& db, const Clock& clock, const fs::path& source) {
  if (!is_sqlite_file(source) || quick_check(source) != "ok") {
    throw HttpError::bad_request(error_codes::not_a_backup, NOT_A_BACKUP_MESSAGE);
  }
  int source_version = read_db_schema_version(source);
  if (source_version > SCHEMA_VERSION) {
    throw HttpError::bad_request(error_codes::backup_from_newer_version,
                                 "ไฟล์สำรองมาจากแอปเวอร์ชันใหม่กว่า (v" + std::to_string(source_version) + " > v" +
                                     std::to_string(SCHEMA_VERSION) + ") — กรุณาอัปเดตแอปก่อนกู้คืน");
  }
  std::optional<fs::path> safety_copy;
  db.exclusive([&] {
    // No session is open and the pool is closed: nothing can write between the safety
    // copy and the swap, and no stale WAL can be replayed onto the new file.
    safety_copy = snapshot_db(db, clock, "pre-restore");
    fs::path live = db.bound_path();
    remove_sidecars(live);
    copy_file_durably(source, live);
  });
  init_db(db, clock);
  log()->info("portfolio db: restored from schema v{} → v{}", source_version, SCHEMA_VERSION);
  return Json{{"restored_from_schema", source_version},
              {"now_schema", SCHEMA_VERSION},
              {"safety_copy", safety_copy ? Json(safety_copy->filename().string()) : Json(nullptr)}};
}

}  // namespace nuvra
