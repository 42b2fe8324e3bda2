/*
 * Runs SQLite in WAL mode behind a pool of connections bound to one file. A session takes
 * use_mutex_ shared, checks that the path still leads to the file seen at binding, borrows a
 * connection and gives it back when destroyed; its statements come from a cache kept per
 * connection. An exclusive section takes the same mutex alone, so it starts only when sessions and
 * file holds have ended, and it binds the path anew afterwards. pool_mutex_ guards the binding,
 * the idle list and the caches; where both mutexes are needed, use_mutex_ is taken first.
 */
#include "store/database.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "core/errors.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/text.h"

namespace nuvra {

namespace {

constexpr int BUSY_TIMEOUT_MS = 30000;
// How long a checkpoint that holds writers off waits for readers of older snapshots.
constexpr int RESTART_WAIT_MS = 20;
// Limits idle connections only, not open ones: more than 32 sessions may run at once, and the
// surplus connections are closed as they are released.
constexpr std::size_t MAX_IDLE_CONNECTIONS = 32;

// Applied to every connection this file opens, read-only ones included. The busy timeout makes a
// statement wait up to 30 seconds for another connection's lock before it fails with SQLITE_BUSY.
void configure(sqlite3* connection) {
  int ignored = 0;
  sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored);
  sqlite3_busy_timeout(connection, BUSY_TIMEOUT_MS);
}

// Percent-encodes the path so that '?', '#' or '%' in a folder name is not read as URI syntax.
// Encoding goes byte by byte: a space becomes %20, and a two-byte UTF-8 letter such as C3 A9
// becomes %C3%A9.
std::string file_uri(const fs::path& path, bool read_only) {
  std::string encoded;
  // The byte must be unsigned: a negative char would make hex[c >> 4] read before the table.
  for (unsigned char c : fs::absolute(path).string()) {
    if (c == '/' || is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      static const char* hex = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "file:" + encoded + (read_only ? "?mode=ro" : "");
}

// The database whose file this thread holds (an exclusive section or a FileHold), so
// that nested checkpoints and copies on this thread do not wait for themselves.
thread_local const Database* file_held_by_this_thread = nullptr;

}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3* connection, std::string_view sql) : connection_(connection) {
  int result = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
  if (result != SQLITE_OK) {
    throw DatabaseError(result, std::string("sql prepare failed: ") + sqlite3_errmsg(connection));
  }
}

// Keeps the SQL text because the destructor hands the statement back to the cache under it. The
// cache must therefore outlive this object.
Statement::Statement(sqlite3* connection, std::string_view sql, StatementCache* cache)
    : connection_(connection), cache_(cache), sql_(sql) {
  int result = SQLITE_OK;
  statement_ = cache->take(connection, sql, result);
  if (!statement_) throw DatabaseError(result, std::string("sql prepare failed: ") + sqlite3_errmsg(connection));
}

Statement::~Statement() {
  if (!statement_) return;
  if (cache_) {
    cache_->give_back(std::move(sql_), statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_), cache_(other.cache_), sql_(std::move(other.sql_)),
      columns_(std::move(other.columns_)) {
  // A null statement makes the destructor of the moved-from object do nothing, so the statement is
  // finalized or given back once.
  other.statement_ = nullptr;
}

void Statement::check(int result) {
  if (result != SQLITE_OK) throw DatabaseError(result, sqlite3_errmsg(connection_));
}

int Statement::parameter_index(const char* name) {
  int index = sqlite3_bind_parameter_index(statement_, name);
  // SQLite numbers parameters from 1 and answers 0 for an unknown name, so a misspelt name throws
  // here.
  if (index == 0) throw DatabaseError(SQLITE_RANGE, std::string("no sql parameter ") + name);
  return index;
}

Statement& Statement::bind(int index, Null) {
  check(sqlite3_bind_null(statement_, index));
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(statement_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(sqlite3_bind_double(statement_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go away
  // before step().
  check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  throw DatabaseError(result, sqlite3_errmsg(connection_));
}

// Steps past any rows to the end. The count is that of the connection's latest INSERT, UPDATE or
// DELETE, so it means nothing after a SELECT or a BEGIN.
int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(connection_);
}

// sqlite3_reset repeats the error of the last step, which step() has already thrown, so its result
// is not checked. Bindings survive a reset in SQLite and are cleared separately, leaving unbound
// parameters NULL on the next run.
void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

// The name map is filled on the first lookup by name and moves along with the statement, so
// reading many rows asks SQLite for the names once.
void Statement::load_columns() {
  if (!columns_.empty()) return;
  int count = sqlite3_column_count(statement_);
  for (int i = 0; i < count; ++i) columns_.emplace(sqlite3_column_name(statement_, i), i);
}

int Statement::column_index(const std::string& name) {
  load_columns();
  auto found = columns_.find(name);
  if (found == columns_.end()) throw DatabaseError(SQLITE_RANGE, "no column " + name + " in result");
  return found->second;
}

bool Statement::has_column(const std::string& name) {
  load_columns();
  return columns_.count(name) > 0;
}

bool Statement::is_null(const std::string& name) {
  return sqlite3_column_type(statement_, column_index(name)) == SQLITE_NULL;
}
// The get_ readers take SQLite's conversion of NULL: 0, 0.0 or empty text. Where NULL has to be
// told apart from those, use the opt_ readers or is_null.
std::int64_t Statement::get_int(const std::string& name) { return int_at(column_index(name)); }
double Statement::get_double(const std::string& name) { return double_at(column_index(name)); }
std::string Statement::get_text(const std::string& name) { return text_at(column_index(name)); }
std::optional<std::int64_t> Statement::opt_int(const std::string& name) {
  if (is_null(name)) return std::nullopt;
  return get_int(name);
}
std::optional<double> Statement::opt_double(const std::string& name) {
  if (is_null(name)) return std::nullopt;
  return get_double(name);
}
std::optional<std::string> Statement::opt_text(const std::string& name) {
  if (is_null(name)) return std::nullopt;
  return get_text(name);
}
std::optional<bool> Statement::opt_bool(const std::string& name) { return bool_at(column_index(name)); }
// Returns -1 for an absent column where column_index throws. Looking an index up once and reading
// rows with the _at methods avoids a map search per value.
int Statement::find_column(const std::string& name) {
  load_columns();
  auto found = columns_.find(name);
  return found == columns_.end() ? -1 : found->second;
}
bool Statement::is_null_at(int index) const { return sqlite3_column_type(statement_, index) == SQLITE_NULL; }
std::int64_t Statement::int_at(int index) const { return sqlite3_column_int64(statement_, index); }
double Statement::double_at(int index) const { return sqlite3_column_double(statement_, index); }
std::string Statement::text_at(int index) const {
  const unsigned char* text = sqlite3_column_text(statement_, index);
  if (!text) return {};
  // The length is asked for after the text, so it counts the bytes of the UTF-8 form, and text
  // with an embedded zero byte is kept whole.
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
}
// Accepts booleans stored as text as well as numbers. Text counts as false when it is empty, "0"
// or "false" in any letter case, so "False" gives false and "no" gives true; a number is true
// unless it is 0, and NULL gives nullopt.
std::optional<bool> Statement::bool_at(int index) const {
  if (is_null_at(index)) return std::nullopt;
  if (sqlite3_column_type(statement_, index) == SQLITE_TEXT) {
    std::string text = to_lower_ascii(text_at(index));
    return !(text == "0" || text == "false" || text.empty());
  }
  return sqlite3_column_int64(statement_, index) != 0;
}
int Statement::column_count() const { return sqlite3_column_count(statement_); }
std::string Statement::column_name(int index) const { return sqlite3_column_name(statement_, index); }

// ---- Session ----

Session::Session(Database* database, sqlite3* connection, StatementCache* statements,
                 std::shared_lock<std::shared_mutex> lock)
    : database_(database), connection_(connection), statements_(statements), lock_(std::move(lock)) {}

Session::Session(Session&& other) noexcept
    : database_(other.database_), connection_(other.connection_), statements_(other.statements_),
      lock_(std::move(other.lock_)), in_transaction_(other.in_transaction_) {
  other.connection_ = nullptr;
  other.in_transaction_ = false;
}

// Rolls back whatever was not committed, so the pool never gets a connection from here with a
// transaction left open. Asking SQLite for its autocommit state also catches a BEGIN sent through
// exec(), which does not set in_transaction_. The body runs before lock_ is destroyed, so the
// connection is back in the pool before an exclusive section can start.
Session::~Session() {
  if (!connection_) return;
  if (in_transaction_ || !sqlite3_get_autocommit(connection_)) {
    sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  database_->release(connection_);
}

void Session::run_cached(std::string_view sql) { prepare(sql).run(); }

void Session::begin_read() {
  // A plain BEGIN takes no lock yet; the snapshot is fixed by the first read that follows.
  run_cached("BEGIN");
  in_transaction_ = true;
}

void Session::begin_write() {
  // IMMEDIATE takes the write lock at once, waiting up to the busy timeout. A transaction that
  // began by reading and wrote later could fail with SQLITE_BUSY without waiting, if another
  // connection had committed since its snapshot.
  run_cached("BEGIN IMMEDIATE");
  in_transaction_ = true;
}

// Does nothing without a transaction opened by begin_read or begin_write. The file is checked just
// before COMMIT because a removed or replaced file would still take the writes through the old
// handle and they would be lost; the caller gets the error after a rollback. If COMMIT itself
// throws, in_transaction_ stays set and the destructor rolls back.
void Session::commit() {
  if (!in_transaction_) return;
  try {
    database_->check_file();
  } catch (...) {
    rollback();
    throw;
  }
  run_cached("COMMIT");
  in_transaction_ = false;
}

void Session::rollback() {
  // Some errors, such as a full disk, make SQLite roll back by itself; autocommit is then on again
  // and another ROLLBACK would be an error.
  if (!sqlite3_get_autocommit(connection_)) sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
  in_transaction_ = false;
}

Statement Session::prepare(std::string_view sql) {
  return statements_ ? Statement(connection_, sql, statements_) : Statement(connection_, sql);
}

void Session::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. Unlike prepare(),
  // it runs several statements separated by semicolons and bypasses the cache.
  std::string text(sql);
  char* message = nullptr;
  int result = sqlite3_exec(connection_, text.c_str(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errstr(result);
    sqlite3_free(message);
    throw DatabaseError(result, error);
  }
}

std::int64_t Session::last_insert_id() const { return sqlite3_last_insert_rowid(connection_); }
int Session::changes() const { return sqlite3_changes(connection_); }

// ---- Database ----

namespace {

// SQLite's memory statistics take one process-wide mutex on every allocation, which
// serialises concurrent readers; nothing here reads those statistics. It can only be set
// before the library initialises, so the first engine sets it once.
void disable_memory_statistics() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Database::Database(PathResolver resolve_path)
    : resolve_path_(std::move(resolve_path)),
      checkpointer_([this](bool restart_log) { return checkpoint_in_background(restart_log); }) {
  disable_memory_statistics();
  bind_to(resolve_path_());
  logger("portfolio_db")->info("portfolio db: engine bound to {}", bound_path().filename().string());
}

// Also clears the unavailable mark and the logged flag, so a new binding starts with a fresh
// verdict. No connection is opened here, and a path without a file is accepted with an empty
// identity.
void Database::bind_to(fs::path path) {
  // SQLite names an open file by its real path (folder links resolved), so a connection is
  // recognised as the bound file's only when compared with that form.
  std::error_code error;
  fs::path real = fs::weakly_canonical(fs::absolute(path), error);
  auto identity = identity_of(path);
  std::lock_guard pool(pool_mutex_);
  bound_path_ = std::move(path);
  // When the links cannot be resolved the absolute path stands in. It is built from bound_path_
  // because `path` has been moved from by now.
  bound_real_path_ = error ? fs::absolute(bound_path_) : real;
  bound_identity_ = identity;
  marked_unavailable_.reset();
  problem_logged_ = false;
}

// Device and inode name the file itself: ordinary writes leave them alone, while a rename over the
// path brings another inode.
std::optional<Database::FileIdentity> Database::identity_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uintmax_t>(info.st_dev), static_cast<std::uintmax_t>(info.st_ino)};
}

namespace {

const std::string FILE_GONE_MESSAGE =
    "ไฟล์ฐานข้อมูลถูกลบหรือถูกแทนที่ขณะโปรแกรมทำงาน ไม่ได้บันทึกข้อมูล กรุณาปิดแล้วเปิดโปรแกรมใหม่ / "
    "The database file was removed or replaced while the program was running; nothing was saved. "
    "Restart the program.";

}  // namespace

// Call with pool_mutex_ held, as it may fill in bound_identity_. An explicit mark wins over the
// file's state. Otherwise the path is looked up again: bound to inode 41, a file now at inode 57
// or no file at all gives the message, and an unchanged 41 gives nullopt.
std::optional<std::string> Database::file_problem_locked() {
  if (marked_unavailable_) return marked_unavailable_;
  auto identity = identity_of(bound_path_);
  if (identity && !bound_identity_) bound_identity_ = identity;  // first seen since the bind
  if (identity && identity == bound_identity_) return std::nullopt;
  return FILE_GONE_MESSAGE;
}

// Every new session and every commit passes here. A problem is logged once per binding but thrown
// each time, after the pool lock is released. A connection in use when the problem appears may
// return to the idle list; the next refused call closes it.
void Database::check_file() {
  std::optional<std::string> problem;
  {
    std::lock_guard pool(pool_mutex_);
    problem = file_problem_locked();
    if (!problem) return;
    close_idle_locked();  // they write to the old file
    if (!problem_logged_) {
      problem_logged_ = true;
      logger("portfolio_db")->error("portfolio db: refusing sessions on {}: {}", bound_path_.string(), *problem);
    }
  }
  throw HttpError(DATABASE_UNAVAILABLE_STATUS, error_codes::database_unavailable, *problem);
}

std::optional<std::string> Database::unavailable_reason() {
  std::lock_guard pool(pool_mutex_);
  return file_problem_locked();
}

// The reason lasts until the next bind_to, whatever happens to the file meanwhile.
void Database::mark_unavailable(const std::string& reason) {
  std::lock_guard pool(pool_mutex_);
  marked_unavailable_ = reason;
  close_idle_locked();
  logger("portfolio_db")->error("portfolio db: unavailable: {}", reason);
}

// Needed before the first session on a new path, since sessions open without the create flag and
// are refused while no file is there. An existing file is not opened; its present identity is just
// recorded, unless the database has been marked unavailable.
void Database::create_file() {
  fs::path path = bound_path();
  if (!identity_of(path)) {
    create_private_directories(path.parent_path());
    sqlite3_close_v2(open_connection(path, false, true));
  }
  auto identity = identity_of(path);
  std::lock_guard pool(pool_mutex_);
  if (!marked_unavailable_) bound_identity_ = identity;
}

Database::~Database() {
  // The checkpointer's callback borrows connections from this pool, so it has to stop before the
  // idle ones are closed.
  checkpointer_.stop();
  std::lock_guard lock(pool_mutex_);
  close_idle_locked();
}

// Without `create` a missing file is an error, so a vanished database is not silently replaced by
// an empty one. NOMUTEX leaves out SQLite's own locking per connection: a connection may be used
// by one thread at a time, which the pool provides by lending it to one borrower.
sqlite3* Database::open_connection(const fs::path& path, bool read_only, bool create) {
  sqlite3* connection = nullptr;
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  if (create && !read_only) flags |= SQLITE_OPEN_CREATE;
  int result = sqlite3_open_v2(file_uri(path, read_only).c_str(), &connection, flags, nullptr);
  if (result != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; the
    // text is copied first.
    std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(result);
    sqlite3_close(connection);
    throw DatabaseError(result, "cannot open database: " + message);
  }
  configure(connection);
  // Changing the journal mode writes to the file, so read-only connections skip it. WAL mode is
  // remembered in the file, while synchronous has to be set on each connection.
  if (!read_only) {
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
      sqlite3_exec(connection, pragma, nullptr, nullptr, nullptr);
    }
  }
  return connection;
}

// Takes the connection returned last, or opens one outside pool_mutex_ so that a slow open does
// not hold up other threads. Callers keep use_mutex_ or a file hold, so the path copied here stays
// the bound one during the open.
sqlite3* Database::acquire() {
  fs::path path;
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      sqlite3* connection = idle_.back();
      idle_.pop_back();
      return connection;
    }
    path = bound_path_;
  }
  sqlite3* connection = open_connection(path, false);
  checkpointer_.attach(connection);  // replaces the automatic checkpoint on this connection
  // The log file is cut back to this size whenever a checkpoint has emptied it.
  sqlite3_exec(connection, "PRAGMA journal_size_limit=67108864", nullptr, nullptr, nullptr);
  return connection;
}

void Database::release(sqlite3* connection) {
  std::lock_guard lock(pool_mutex_);
  const char* file = sqlite3_db_filename(connection, "main");
  // A connection to any file other than the bound one is closed, so it cannot be lent to a later
  // session.
  bool same_file = file && fs::path(file) == bound_real_path_;
  if (same_file && idle_.size() < MAX_IDLE_CONNECTIONS) {
    idle_.push_back(connection);
  } else {
    close_locked(connection);
  }
}

void Database::close_locked(sqlite3* connection) {
  statement_caches_.erase(connection);  // its statements are finalized first
  sqlite3_close_v2(connection);
}

// Prepared statements belong to one connection, so each has its own cache. The cache sits behind a
// unique_ptr because sessions keep its raw address, which must not move as the map changes;
// closing the connection removes the entry.
StatementCache* Database::statements_of(sqlite3* connection) {
  std::lock_guard lock(pool_mutex_);
  auto& cache = statement_caches_[connection];
  if (!cache) cache = std::make_unique<StatementCache>();
  return cache.get();
}

std::size_t Database::kept_statement_caches() const {
  std::lock_guard lock(pool_mutex_);
  return statement_caches_.size();
}

Session Database::session() {
  // Taken before the check and moved into the Session: from here until the session ends, no
  // exclusive section can rebind between the check, the open and the use.
  std::shared_lock lock(use_mutex_);
  check_file();
  sqlite3* connection = acquire();
  return Session(this, connection, statements_of(connection), std::move(lock));
}

fs::path Database::bound_path() const {
  std::lock_guard lock(pool_mutex_);
  return bound_path_;
}

void Database::close_idle_locked() {
  for (sqlite3* connection : idle_) {
    statement_caches_.erase(connection);
    // sqlite3_close refuses while a statement is still open, hence the caches go first;
    // sqlite3_close_v2 then lets SQLite free the connection once the last statement ends.
    if (sqlite3_close(connection) != SQLITE_OK) {
      logger("portfolio_db")->warn("engine dispose failed (continuing)");
      sqlite3_close_v2(connection);
    }
  }
  idle_.clear();
}

// `work` must not open a session, because this thread already holds use_mutex_ alone and would
// block on itself. The thread marker lets hold_file see this, so a checkpoint_wal inside `work`
// goes ahead without locking.
void Database::exclusive(const std::function<void()>& work) {
  std::unique_lock lock(use_mutex_);
  {
    std::lock_guard pool(pool_mutex_);
    close_idle_locked();
  }
  const Database* previous_holder = file_held_by_this_thread;
  file_held_by_this_thread = this;
  try {
    work();
  } catch (...) {
    file_held_by_this_thread = previous_holder;
    // The path is resolved again even after a failure, since `work` may have changed the setting
    // or the file before it threw.
    bind_to(resolve_path_());
    throw;
  }
  file_held_by_this_thread = previous_holder;
  bind_to(resolve_path_());
  logger("portfolio_db")->info("portfolio db: engine bound to {}", bound_path().filename().string());
}

// Empty work is enough: exclusive() closes the idle connections and resolves the path afresh.
void Database::rebind() {
  exclusive([] {});
}

// The caller holds the file. TRUNCATE copies the log into the main file and cuts the log to zero
// length. Failures are logged and not thrown, so callers cannot rely on the log being empty
// afterwards.
void Database::checkpoint_unlocked() {
  fs::path path = bound_path();
  if (!fs::exists(path)) return;
  try {
    sqlite3* connection = open_connection(path, false);
    char* message = nullptr;
    int result = sqlite3_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
      logger("portfolio_db")->warn("wal checkpoint failed (continuing): {}", message ? message : sqlite3_errstr(result));
    }
    sqlite3_free(message);
    sqlite3_close_v2(connection);
  } catch (const std::exception& error) {
    logger("portfolio_db")->warn("wal checkpoint failed (continuing): {}", error.what());
  }
}

// Returns the number of frames in the log, or -1 when no checkpoint could run. The shared hold
// keeps exclusive sections out while sessions carry on.
int Database::checkpoint_in_background(bool restart_log) {
  FileHold hold = hold_file();
  if (unavailable_reason()) return -1;  // a vanished or replaced file is not written to
  std::error_code error;
  if (!fs::exists(bound_path(), error)) return -1;
  sqlite3* connection = nullptr;
  try {
    connection = acquire();  // a pooled one: its schema is read already
  } catch (const std::exception& failure) {
    logger("portfolio_db")->warn("background wal checkpoint failed (continuing): {}", failure.what());
    return -1;
  }
  int log_frames = -1;
  // PASSIVE copies what it can without making readers or writers wait, which leaves little for the
  // FULL run that does hold writers off.
  int result = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames, nullptr);
  if (result == SQLITE_OK && restart_log) {
    // Writers wait for this one while it copies what was committed during the passive run;
    // it gives up soon rather than hold them behind a long reader.
    sqlite3_busy_timeout(connection, RESTART_WAIT_MS);
    result = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_FULL, &log_frames, nullptr);
    // The connection goes back to the pool, where a session would otherwise inherit the 20 ms wait
    // in place of 30 seconds.
    sqlite3_busy_timeout(connection, BUSY_TIMEOUT_MS);
  }
  // SQLITE_BUSY only means that others were using the log, an ordinary outcome that is not logged.
  if (result != SQLITE_OK && result != SQLITE_BUSY) {
    logger("portfolio_db")->warn("background wal checkpoint failed (continuing): {}", sqlite3_errstr(result));
  }
  release(connection);
  return log_frames;
}

// Remembers the previous holder before marking this thread. A nested hold comes with an empty lock
// and leaves the marker to the outer one.
Database::FileHold::FileHold(const Database* database, std::shared_lock<std::shared_mutex> lock)
    : database_(database), previous_holder_(file_held_by_this_thread), lock_(std::move(lock)) {
  if (lock_.owns_lock()) file_held_by_this_thread = database_;
}

Database::FileHold::FileHold(FileHold&& other) noexcept
    : database_(other.database_), previous_holder_(other.previous_holder_), lock_(std::move(other.lock_)) {
  other.database_ = nullptr;
}

// Clears the marker before lock_ is released as a member. The marker belongs to the thread, so a
// hold must end on the thread that took it.
Database::FileHold::~FileHold() {
  if (lock_.owns_lock() && file_held_by_this_thread == database_) file_held_by_this_thread = previous_holder_;
}

Database::FileHold Database::hold_file() {
  // Taking the shared lock a second time on one thread could deadlock with a writer waiting in
  // between, so a nested hold owns nothing.
  if (file_held_by_this_thread == this) return FileHold(this, {});
  return FileHold(this, std::shared_lock(use_mutex_));
}

void Database::checkpoint_wal() {
  FileHold hold = hold_file();
  checkpoint_unlocked();
}

// ---- file helpers ----

bool is_sqlite_file(const fs::path& path) {
  static const char signature[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char header[16] = {};
  std::size_t read = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  // A file shorter than 16 bytes fails the length test, so an empty file is not taken for a
  // database.
  return read == sizeof header && std::memcmp(header, signature, sizeof header) == 0;
}

// 0 stands for every case without a readable version: no regular file, no schema_version table, no
// row with id 1, or a failed open.
int read_db_schema_version(const fs::path& path) {
  if (!fs::is_regular_file(path)) return 0;
  sqlite3* connection = nullptr;
  try {
    connection = Database::open_connection(path, true);
    Statement statement(connection, "SELECT version FROM schema_version WHERE id = 1");
    int version = statement.step() ? static_cast<int>(statement.get_int("version")) : 0;
    // `statement` is still alive here, and plain sqlite3_close would refuse; sqlite3_close_v2
    // waits for it to be finalized at the end of the block.
    sqlite3_close_v2(connection);
    return version;
  } catch (const std::exception&) {
    if (connection) sqlite3_close_v2(connection);
    return 0;
  }
}

// Gives "ok" for a sound file, otherwise the first problem found or the text of the error, so
// callers get a verdict and no exception from SQLite.
std::string quick_check(const fs::path& path) {
  sqlite3* connection = nullptr;
  try {
    connection = Database::open_connection(path, true);
    Statement statement(connection, "PRAGMA quick_check");
    std::string verdict = statement.step() ? statement.get_text("quick_check") : "no answer";
    sqlite3_close_v2(connection);
    return verdict;
  } catch (const std::exception& error) {
    if (connection) sqlite3_close_v2(connection);
    return error.what();
  }
}

void copy_database(const fs::path& source, const fs::path& target) {
  if (fs::exists(target)) throw std::runtime_error("copy target exists: " + target.filename().string());
  create_private_directories(target.parent_path());
  sqlite3* connection = Database::open_connection(source, false);
  try {
    // VACUUM INTO writes one consistent, compacted file that includes commits still in the log,
    // which a plain copy of the main file would miss. Binding the path keeps a quote in a folder
    // name from breaking the SQL.
    Statement statement(connection, "VACUUM INTO ?");
    statement.bind(1, target.string());
    statement.run();
  } catch (...) {
    sqlite3_close_v2(connection);
    throw;
  }
  sqlite3_close_v2(connection);
  make_private(target);
  std::error_code error;
  // The copy carries the source's modification time; a failure to set it does not fail the copy.
  fs::last_write_time(target, fs::last_write_time(source, error), error);
}

}  // namespace nuvra
