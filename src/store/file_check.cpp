/*
 * Decides at start whether init_db may run on the bound file. prepare_database_file() reads the
 * file without writing to it, reduces the outcome to one SQLite result code and acts on that: a
 * readable file is left alone, a damaged one is renamed, and one that cannot be opened marks the
 * engine unavailable. It has to run before init_db.
 */
#include "store/file_check.h"

#include <fstream>

#include "core/files.h"
#include "core/logging.h"

namespace nuvra {
namespace {

auto log() { return logger("portfolio_db"); }

// The SQLite result of reading the schema table, or SQLITE_OK. Read-only, so that SQLite
// never folds, truncates or deletes a WAL that belongs to a damaged file.
int read_schema_table(const fs::path& path, std::string& message) {
  // A zero-byte file is passed on, since SQLite reads it as an empty database.
  if (fs::file_size(path) > 0 && !is_sqlite_file(path)) return SQLITE_NOTADB;
  sqlite3* connection = nullptr;
  try {
    connection = Database::open_connection(path, true);
    Statement statement(connection, "SELECT count(*) AS tables FROM sqlite_master");
    statement.step();
    // The statement is still alive here; sqlite3_close_v2 allows that and frees the connection
    // once the statement is finalised.
    sqlite3_close_v2(connection);
    return SQLITE_OK;
  } catch (const DatabaseError& error) {
    if (connection) sqlite3_close_v2(connection);
    message = error.what();
    // Keeps the primary code, which the caller compares: 266 (SQLITE_IOERR_READ) & 0xff is 10,
    // SQLITE_IOERR.
    return error.code() & 0xff;
  }
}

std::string unavailable_message(const std::string& problem) {
  return "เปิดฐานข้อมูลไม่ได้: " + problem + " / The database cannot be opened: " + problem;
}

bool move_aside(const fs::path& path, const Clock& clock) {
  fs::path kept = first_free_name(path.parent_path() /
                                  (path.stem().string() + ".damaged-" + file_stamp(clock.local_now()) + ".db"));
  std::error_code error;
  fs::rename(path, kept, error);
  if (error) return false;
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path companion = path.string() + suffix;
    if (fs::exists(companion, error)) fs::rename(companion, kept.string() + suffix, error);
  }
  log()->error("portfolio db: {} is not a readable database; kept as {} and a new database is started",
               path.filename().string(), kept.filename().string());
  return true;
}

}  // namespace

bool prepare_database_file(Database& db, const Clock& clock) {
  fs::path path = db.bound_path();
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present and is reported
  // below as not a regular file.
  if (!fs::exists(fs::symlink_status(path, error))) return true;
  std::string message;
  int result = SQLITE_CANTOPEN;
  if (fs::is_regular_file(path, error)) {
    std::ifstream readable(path, std::ios::binary);
    result = readable ? read_schema_table(path, message) : SQLITE_CANTOPEN;
    if (!readable) message = "permission denied";
  }
  if (result == SQLITE_OK) return true;
  if (result == SQLITE_NOTADB || result == SQLITE_CORRUPT) {
    if (move_aside(path, clock)) return true;
    db.mark_unavailable(unavailable_message("damaged, and it could not be moved aside"));
    return false;
  }
  if (result == SQLITE_CANTOPEN || result == SQLITE_PERM || result == SQLITE_IOERR || result == SQLITE_AUTH) {
    db.mark_unavailable(unavailable_message(message.empty() ? "not a regular file" : message));
    return false;
  }
  return true;  // busy or locked by someone else: init_db waits and reports as usual
}

}  // namespace nuvra
