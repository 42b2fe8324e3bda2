// The SQLite engine: a pool of connections bound to the active database file, RAII
// sessions (one connection each, never shared), and the exclusive section that restore
// and the data-source switch use to replace or rebind the file while no session is open.
//
// Contract: every connection runs in WAL mode with synchronous=NORMAL, a 30 s busy
// time-out, defensive mode on, untrusted schemas off and extension loading off. Foreign
// keys stay off. Writing units use begin_write() (BEGIN IMMEDIATE), so a read-check-write
// never loses an update to another writer.
//
// The bound file must stay the file it was: connections never create a database (only
// create_file(), which init_db calls), and the engine compares the file's device and inode
// with the ones it bound to when it hands out a session and before a transaction commits.
// A file that is gone or replaced, or one marked unavailable at start, makes session() and
// commit() throw HttpError 503 with the reason in Thai and English (logged); a commit
// refused so is rolled back.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/statement_cache.h"
#include "store/wal_checkpointer.h"

namespace nuvra {

namespace fs = std::filesystem;

class Database;

// A database failure (SQLite error code and message).
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct Null {};
inline constexpr Null null_value{};

// A prepared statement. Values are always bound, never spliced into the SQL text; columns
// are read by name, so a table whose columns were added in another order reads the same.
// A statement from Session::prepare comes from its connection's cache and goes back to it
// when destroyed (it must not outlive the session).
class Statement {
 public:
  Statement(sqlite3* connection, std::string_view sql);
  Statement(sqlite3* connection, std::string_view sql, StatementCache* cache);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Binding by 1-based position or by ":name".
  Statement& bind(int index, Null);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, null_value);
  }
  template <class T>
  Statement& bind(const char* name, const T& value) {
    return bind(parameter_index(name), value);
  }

  bool step();        // true while a row is available
  int run();          // steps to the end; returns the number of rows changed
  void reset();       // ready to run again with new bindings

  bool has_column(const std::string& name);
  bool is_null(const std::string& name);
  std::int64_t get_int(const std::string& name);     // 0 for NULL
  double get_double(const std::string& name);        // 0.0 for NULL
  std::string get_text(const std::string& name);     // "" for NULL
  std::optional<std::int64_t> opt_int(const std::string& name);
  std::optional<double> opt_double(const std::string& name);
  std::optional<std::string> opt_text(const std::string& name);
  std::optional<bool> opt_bool(const std::string& name);
  int column_count() const;
  std::string column_name(int index) const;

  // The same reads by position, for callers that resolved the positions once
  // (find_column: -1 when the result has no such column).
  int find_column(const std::string& name);
  bool is_null_at(int index) const;
  std::int64_t int_at(int index) const;
  double double_at(int index) const;
  std::string text_at(int index) const;
  std::optional<bool> bool_at(int index) const;

 private:
  int parameter_index(const char* name);
  int column_index(const std::string& name);
  void load_columns();
  void check(int result);

  sqlite3* connection_;
  sqlite3_stmt* statement_ = nullptr;
  StatementCache* cache_ = nullptr;  // where it goes back, when it came from one
  std::string sql_;                  // its text, when it came from a cache
  std::map<std::string, int> columns_;  // filled on first by-name read
};

// A unit of work on one pooled connection. Rolls back an open transaction when destroyed.
class Session {
 public:
  Session(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session& operator=(Session&&) = delete;
  ~Session();

  void begin_read();   // BEGIN: one consistent snapshot for several reads
  void begin_write();  // BEGIN IMMEDIATE: takes the write lock now (waits up to the busy time-out)
  void commit();       // after checking that the bound file is still in place
  void rollback();
  bool in_transaction() const { return in_transaction_; }

  Statement prepare(std::string_view sql);
  void exec(std::string_view sql);  // statements without parameters
  std::int64_t last_insert_id() const;
  int changes() const;
  sqlite3* connection() const { return connection_; }

  // Runs `work` in a write transaction: commits when it returns, rolls back when it throws.
  template <class F>
  auto write(F&& work) {
    begin_write();
    try {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        commit();
      } else {
        auto result = work();
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

 private:
  friend class Database;
  Session(Database* database, sqlite3* connection, StatementCache* statements, std::shared_lock<std::shared_mutex> lock);
  void run_cached(std::string_view sql);

  Database* database_;
  sqlite3* connection_;
  StatementCache* statements_;
  std::shared_lock<std::shared_mutex> lock_;
  bool in_transaction_ = false;
};

// The engine's refusal while its file is missing, replaced or unusable (status 503).
inline constexpr int DATABASE_UNAVAILABLE_STATUS = 503;

class Database {
 public:
  using PathResolver = std::function<fs::path()>;

  // `resolve_path` gives the active database file; it is asked at every (re)bind.
  explicit Database(PathResolver resolve_path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // SessionLocal: a new session on the currently bound file.
  Session session();
  fs::path bound_path() const;

  // Creates the bound file when it does not exist (init_db only) and binds to it.
  void create_file();
  // Refuses every session until the next (re)bind, with `reason` (the database could not be
  // read at start).
  void mark_unavailable(const std::string& reason);
  // Why sessions are refused now (file gone or replaced, or marked unavailable); nullopt
  // while the bound file is usable.
  std::optional<std::string> unavailable_reason();

  // Runs `work` while no session is open anywhere (waits for open ones) and every pooled
  // connection is closed; afterwards the engine is bound afresh to resolve_path().
  // `work` must not open sessions.
  void exclusive(const std::function<void()>& work);
  void rebind();

  // Keeps the file in place the way a session does (waits for a running exclusive section,
  // and holds the next one off) without taking a connection, for work that opens its own
  // connection on the live file: checkpoints and safety copies. Empty (nothing to wait for)
  // on the thread that runs the exclusive section or already holds the file.
  class FileHold {
   public:
    FileHold(FileHold&& other) noexcept;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    FileHold& operator=(FileHold&&) = delete;
    ~FileHold();

   private:
    friend class Database;
    FileHold(const Database* database, std::shared_lock<std::shared_mutex> lock);
    const Database* database_;
    const Database* previous_holder_ = nullptr;
    std::shared_lock<std::shared_mutex> lock_;
  };
  FileHold hold_file();

  // Folds the WAL into the main file (TRUNCATE) under hold_file(). Never throws; logs a
  // warning on failure.
  void checkpoint_wal();
  // Background checkpoints run so far, and those of them that ended with a FULL checkpoint
  // to let the log start over (the pool's commits never run one themselves).
  int background_checkpoints() const { return checkpointer_.checkpoints_run(); }
  int background_log_restarts() const { return checkpointer_.log_restarts_asked(); }
  // Connections whose prepared statements are kept (pooled ones and those in use).
  std::size_t kept_statement_caches() const;

  // Opens a standalone connection with the program's settings (for copies and checks). It
  // creates no file unless `create` is set.
  static sqlite3* open_connection(const fs::path& path, bool read_only, bool create = false);

 private:
  friend class Session;
  sqlite3* acquire();
  void release(sqlite3* connection);
  void close_locked(sqlite3* connection);
  StatementCache* statements_of(sqlite3* connection);
  void close_idle_locked();
  void checkpoint_unlocked();
  int checkpoint_in_background(bool restart_log);  // the log's frames, -1 when it could not run
  void bind_to(fs::path path);  // takes pool_mutex_ itself; resolve the path before calling
  void check_file();             // throws HttpError 503 when the bound file is not usable
  std::optional<std::string> file_problem_locked();

  struct FileIdentity {
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static std::optional<FileIdentity> identity_of(const fs::path& path);

  PathResolver resolve_path_;
  std::shared_mutex use_mutex_;       // sessions hold it shared; exclusive() holds it alone
  mutable std::mutex pool_mutex_;     // guards idle_, bound_path_ and bound_real_path_
  std::vector<sqlite3*> idle_;
  std::unordered_map<sqlite3*, std::unique_ptr<StatementCache>> statement_caches_;  // of the pool's connections
  WalCheckpointer checkpointer_;  // stopped first by ~Database: its thread uses the members here
  fs::path bound_path_;
  fs::path bound_real_path_;          // bound_path_ with folder links resolved, as SQLite names it
  std::optional<FileIdentity> bound_identity_;  // the file bound to; nullopt before it exists
  std::optional<std::string> marked_unavailable_;
  bool problem_logged_ = false;                 // the current problem has been logged once
};

// File-level helpers.
bool is_sqlite_file(const fs::path& path);
int read_db_schema_version(const fs::path& path);  // 0 when it cannot be read
std::string quick_check(const fs::path& path);      // "ok" for a sound file, else the first problem
// A consistent copy of the database file `source` (VACUUM INTO on its own connection, so it
// includes committed WAL content) at `target`, keeping the source's modification time.
// Never overwrites: throws if `target` exists, or on any other failure.
void copy_database(const fs::path& source, const fs::path& target);

}  // namespace nuvra
