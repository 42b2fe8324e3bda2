/*
 * Drives the database layer on real SQLite files: creating and migrating, restoring a backup,
 * switching between real and demo data, and sessions with their pooled connections, kept
 * statements and write-ahead log. Work goes through a Session taken from a Database, which finds
 * its file through a function and can shut other threads out while that file is replaced. Restores
 * depend on that exclusion, and a small marker table shows whose data the file holds afterwards. A
 * session ends when it leaves its scope, so the braces around sessions matter.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/errors.h"
#include "core/files.h"
#include "store/data_source.h"
#include "store/database.h"
#include "store/safety_copies.h"
#include "store/schema.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// A missing history folder counts as empty. The names are sorted because directory iteration has
// no fixed order, and lists taken before and after a call are compared.
std::vector<std::string> history_files(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder / "history")) return names;
  for (const auto& entry : fs::directory_iterator(folder / "history")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A standalone SQLite file at a given schema version, with one marker row.
fs::path make_database(const fs::path& path, int version, const std::string& marker) {
  fs::create_directories(path.parent_path());
  sqlite3* connection = Database::open_connection(path, false, true);
  // The version and marker are pasted into the SQL text, so a marker must not contain a single
  // quote.
  std::string sql = "CREATE TABLE schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);"
                    "INSERT INTO schema_version VALUES (1, " + std::to_string(version) + ");"
                    "CREATE TABLE marker (name TEXT); INSERT INTO marker VALUES ('" + marker + "');";
  EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // This raw connection has to be closed by hand. Tests damage or restore the file next, so
  // nothing may still hold it open.
  sqlite3_close_v2(connection);
  return path;
}

// Gives an empty string for an empty table; a missing table makes prepare() throw.
std::string read_marker(Database& db) {
  Session session = db.session();
  auto statement = session.prepare("SELECT name FROM marker");
  return statement.step() ? statement.get_text("name") : "";
}

// -1 means that the table has no row, which cannot be mistaken for a version used here.
int schema_version_of(Database& db) {
  Session session = db.session();
  auto statement = session.prepare("SELECT version FROM schema_version WHERE id = 1");
  return statement.step() ? static_cast<int>(statement.get_int("version")) : -1;
}

TEST(InitDb, NewFolderGetsTheVersionRowAndNoCopyOfItsNewFile) {
  TestApp test;  // start() ran init_db
  EXPECT_EQ(schema_version_of(test.app().db()), SCHEMA_VERSION);
  EXPECT_TRUE(history_files(test.data_dir()).empty());  // a file made a moment ago has nothing to keep

  // A database already at the current version is left alone: no copy, no migration.
  auto report = init_db(test.app().db(), test.clock());
  EXPECT_EQ(report.from_version, SCHEMA_VERSION);
  EXPECT_TRUE(report.premigration_copy.empty());
  EXPECT_TRUE(history_files(test.data_dir()).empty());
}

TEST(DatabaseFiles, SignatureAndVersionChecks) {
  TempDir temp;
  write_file_atomic(temp.path() / "notes.txt", "hello, not a database");
  EXPECT_FALSE(is_sqlite_file(temp.path() / "notes.txt"));
  EXPECT_FALSE(is_sqlite_file(temp.path() / "absent.db"));
  // Version 0 stands for no version found: it is returned for a file that is not a database and,
  // below, for a real one without the schema_version table. Neither case throws.
  EXPECT_EQ(read_db_schema_version(temp.path() / "notes.txt"), 0);
  auto versioned = make_database(temp.path() / "v7.db", 7, "x");
  EXPECT_TRUE(is_sqlite_file(versioned));
  EXPECT_EQ(read_db_schema_version(versioned), 7);
  EXPECT_EQ(quick_check(versioned), "ok");

  sqlite3* connection = Database::open_connection(temp.path() / "bare.db", false, true);
  sqlite3_exec(connection, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
  sqlite3_close_v2(connection);
  EXPECT_EQ(read_db_schema_version(temp.path() / "bare.db"), 0);
}

TEST(Restore, RefusesWhatIsNotABackupAndChangesNothing) {
  TestApp test;
  Database& db = test.app().db();
  { Session session = db.session(); session.exec("CREATE TABLE marker (name TEXT); INSERT INTO marker VALUES ('live')"); }
  TempDir temp;
  // A real SQLite header has a zero byte straight after these first fifteen characters, where this
  // text has a space, so comparing the words alone would let it through.
  write_file_atomic(temp.path() / "notes.txt", "SQLite format 3 but only text");
  auto newer = make_database(temp.path() / "newer.db", 15, "newer");
  // A file with the right signature but damaged pages.
  auto damaged = make_database(temp.path() / "damaged.db", 3, "damaged");
  {
    std::string bytes = *read_file(damaged);
    // The first 4096 bytes, SQLite's default page size, stay whole, so the signature and the table
    // list can still be read and only a check of the other pages finds the damage.
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = '\x5a';
    write_file_atomic(damaged, bytes);
  }
  struct Case {
    fs::path file;
    std::string message;
    std::string code;
  };
  const Case cases[] = {
      {temp.path() / "notes.txt", NOT_A_BACKUP_MESSAGE, "not_a_backup"},
      {damaged, NOT_A_BACKUP_MESSAGE, "not_a_backup"},
      {newer, "ไฟล์สำรองมาจากแอปเวอร์ชันใหม่กว่า (v15 > v14) — กรุณาอัปเดตแอปก่อนกู้คืน", "backup_from_newer_version"},
  };
  auto copies_before = history_files(test.data_dir());
  for (const auto& c : cases) {
    try {
      restore_db_from_file(db, test.clock(), c.file);
      ADD_FAILURE() << "accepted " << c.file;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.status(), 400);
      EXPECT_EQ(error.detail(), c.message);
      EXPECT_EQ(error.code(), c.code);
    }
  }
  EXPECT_EQ(read_marker(db), "live");
  // The checks come before the safety copy: a refused file leaves no new copy behind.
  EXPECT_EQ(history_files(test.data_dir()), copies_before);
}

TEST(Restore, OlderFileIsAcceptedMigratedAndSafetyCopiesNeverOverwrite) {
  TestApp test;
  Database& db = test.app().db();
  { Session session = db.session(); session.exec("CREATE TABLE marker (name TEXT); INSERT INTO marker VALUES ('live')"); }
  TempDir temp;
  auto older = make_database(temp.path() / "older.db", 3, "restored");

  Json first = restore_db_from_file(db, test.clock(), older);
  EXPECT_EQ(first["restored_from_schema"], 3);
  EXPECT_EQ(first["now_schema"], SCHEMA_VERSION);
  EXPECT_EQ(first["safety_copy"], "pre-restore-portfolio-20260521-093000.db");
  EXPECT_EQ(read_marker(db), "restored");
  EXPECT_EQ(schema_version_of(db), SCHEMA_VERSION);

  // Same second again: the first pre-restore copy (holding "live") survives.
  Json second = restore_db_from_file(db, test.clock(), older);
  EXPECT_EQ(second["safety_copy"], "pre-restore-portfolio-20260521-093000-1.db");
  // Opened as a database of its own through a path function, so that the content of the copy is
  // checked and not just its name.
  Database copy([&] { return test.data_dir() / "history" / "pre-restore-portfolio-20260521-093000.db"; });
  EXPECT_EQ(read_marker(copy), "live");
  EXPECT_FALSE(fs::exists(test.data_dir() / "portfolio.db.tmp"));
}

TEST(Restore, WaitsForOpenSessionsBeforeReplacingTheFile) {
  TestApp test;
  Database& db = test.app().db();
  { Session session = db.session(); session.exec("CREATE TABLE marker (name TEXT); INSERT INTO marker VALUES ('live')"); }
  TempDir temp;
  auto older = make_database(temp.path() / "older.db", 3, "restored");
  std::atomic<bool> session_open{false}, restore_done{false};
  std::thread holder([&] {
    Session session = db.session();
    session.begin_write();
    // Set only once the write transaction is open, so the restore below is bound to start while
    // this session is at work.
    session_open = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A restore that did not wait would normally be finished within the 200 ms and have set the
    // flag.
    EXPECT_FALSE(restore_done.load());  // the swap waits for this unit of work
    session.exec("UPDATE marker SET name = 'written before restore'");
    session.commit();
  });
  while (!session_open) std::this_thread::yield();
  restore_db_from_file(db, test.clock(), older);
  restore_done = true;
  holder.join();
  EXPECT_EQ(read_marker(db), "restored");
  Database copy([&] { return test.data_dir() / "history" / "pre-restore-portfolio-20260521-093000.db"; });
  EXPECT_EQ(read_marker(copy), "written before restore");  // the safety copy includes it
}

TEST(SafetyCopies, CheckpointsAndCopiesWaitWhileTheFileIsBeingReplaced) {
  TestApp test;
  Database& db = test.app().db();
  { Session session = db.session(); session.exec("CREATE TABLE marker (name TEXT); INSERT INTO marker VALUES ('live')"); }
  struct Case { const char* name; std::function<void()> work; };
  const Case cases[] = {
      {"checkpoint", [&] { db.checkpoint_wal(); }},
      {"safety copy", [&] { snapshot_db(db, test.clock(), "pre-reset"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> done{false};
    // Starts as true so that the test fails if the exclusive section never runs its body.
    bool done_while_replacing = true;
    std::thread other;
    db.exclusive([&] {
      // Inside the section nested checkpoints and copies run at once (a restore takes one).
      db.checkpoint_wal();
      other = std::thread([&] {
        c.work();
        done = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      done_while_replacing = done.load();
    });
    // Joined only after the section has ended: the other thread is waiting for that end, so
    // joining inside would block both for good.
    other.join();
    EXPECT_FALSE(done_while_replacing);  // it waited for the section to end
    EXPECT_TRUE(done.load());
  }
  EXPECT_EQ(read_marker(db), "live");
}

TEST(DataSource, SwapRefusesUnknownValuesAndRebinds) {
  TestApp test;
  App& app = test.app();
  app.settings().set(Json{{"theme", "dark"}});
  // Compared byte for byte below: an unknown value has to be refused before the settings are
  // written.
  std::string before = *read_file(app.settings().file_path());
  try {
    swap_data_source(app.db(), app.settings(), app.clock(), "other");
    ADD_FAILURE() << "accepted data source 'other'";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status(), 400);
    EXPECT_EQ(error.detail(), "invalid data_source: 'other'");
    EXPECT_EQ(error.code(), "invalid_data_source");
  }
  EXPECT_EQ(*read_file(app.settings().file_path()), before);

  fs::path demo = swap_data_source(app.db(), app.settings(), app.clock(), "demo");
  EXPECT_EQ(demo, test.data_dir() / "demo" / "portfolio.db");
  // The same Database object now points at the demo file, which was created and brought to the
  // current schema on the way, so callers can keep their reference.
  EXPECT_EQ(app.db().bound_path(), demo);
  EXPECT_EQ(schema_version_of(app.db()), SCHEMA_VERSION);
  Json stored = *parse_json(*read_file(app.settings().file_path()));
  EXPECT_EQ(stored["data_source"], "demo");
  EXPECT_EQ(stored["theme"], "dark");
  EXPECT_EQ(swap_data_source(app.db(), app.settings(), app.clock(), "real"), test.data_dir() / "portfolio.db");
}

TEST(Sessions, ConcurrentReadCheckWriteUnitsAllApply) {
  TestApp test;
  Database& db = test.app().db();
  { Session session = db.session(); session.exec("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0)"); }
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&db] {
      Session session = db.session();
      // write() has to take the write lock before the callback runs. If the lock came only with
      // the UPDATE, two threads could both read 5 and both store 6, and the total would end below
      // 20. The short sleep makes such an overlap likely.
      session.write([&] {
        auto read = session.prepare("SELECT n FROM counter");
        read.step();
        std::int64_t seen = read.get_int("n");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        session.prepare("UPDATE counter SET n = ?").bind(1, seen + 1).run();
      });
    });
  }
  for (auto& thread : threads) thread.join();
  Session session = db.session();
  auto read = session.prepare("SELECT n FROM counter");
  read.step();
  EXPECT_EQ(read.get_int("n"), 20);
}

TEST(Sessions, ConnectionsAreReusedWhenTheDataFolderIsReachedThroughALink) {
  TempDir temp;
  fs::create_directories(temp.path() / "real-folder");
  fs::create_directory_symlink(temp.path() / "real-folder", temp.path() / "linked-folder");
  TestAppOptions options;
  // The app is given the folder by its link, so this path and the resolved path of the open file
  // differ. A pool that compared the two as plain text would find no match and open a new
  // connection each time.
  options.data_dir = temp.path() / "linked-folder";
  options.serve = false;
  TestApp test(options);
  Database& db = test.app().db();
  { Session session = db.session(); session.exec("CREATE TEMP TABLE this_connection (x)"); }
  // A temporary table lives in its connection only: the next session sees it when it got
  // the same (pooled) connection back rather than a newly opened one.
  Session session = db.session();
  EXPECT_TRUE(session.prepare("SELECT 1 FROM sqlite_temp_master WHERE name = 'this_connection'").step());
}

TEST(Sessions, RollbackOnExceptionAndNullColumns) {
  TestApp test;
  Database& db = test.app().db();
  Session session = db.session();
  session.exec("CREATE TABLE t (a FLOAT, b TEXT)");
  // The insert has already run when the exception is thrown. write() rolls it back and passes the
  // exception on, and the session stays usable for the statements that follow.
  EXPECT_THROW(session.write([&] {
    session.prepare("INSERT INTO t VALUES (?, ?)").bind(1, 1.5).bind(2, "x").run();
    throw std::runtime_error("abort");
  }), std::runtime_error);
  EXPECT_FALSE(session.prepare("SELECT a FROM t").step());
  // null_value and an empty optional are two ways to bind the same NULL.
  session.prepare("INSERT INTO t VALUES (?, ?)").bind(1, null_value).bind(2, std::optional<std::string>{}).run();
  auto read = session.prepare("SELECT a, b FROM t");
  ASSERT_TRUE(read.step());
  EXPECT_EQ(read.opt_double("a"), std::nullopt);  // NULL is not 0.0
  EXPECT_EQ(read.opt_text("b"), std::nullopt);
}

}  // namespace
}  // namespace nuvra::testing

namespace nuvra::testing {
namespace {

TEST(Engine, KeptStatementsAreResetAndFollowSchemaChanges) {
  TempDir folder;
  Database db([&] { return folder.path() / "kept.db"; });
  db.create_file();
  {
    Session session = db.session();
    session.exec("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO item (name) VALUES ('a'), ('b')");
  }
  // The star makes the column list depend on the table, so a kept statement has to be compiled
  // anew before it shows the note column. Preparing the same text twice is what brings the kept
  // statement back.
  const char* const select = "SELECT * FROM item ORDER BY id";
  {
    Session reader = db.session();
    auto statement = reader.prepare(select);
    ASSERT_TRUE(statement.step());  // left mid-way: going back to the cache must end its snapshot
  }
  {
    Session writer = db.session();
    writer.write([&] { writer.exec("INSERT INTO item (name) VALUES ('c'); ALTER TABLE item ADD COLUMN note TEXT"); });
  }
  Session reader = db.session();
  auto statement = reader.prepare(select);
  std::vector<std::string> names;
  // Starting at a shows that the statement was reset, and reaching c that it reads the newer
  // commit.
  while (statement.step()) {
    names.push_back(statement.get_text("name"));
    EXPECT_TRUE(statement.has_column("note"));  // re-prepared for the new column
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW(reader.prepare("SELECT nothing FROM nowhere"), DatabaseError);
}

TEST(Engine, CommitsLeaveCheckpointsToTheBackgroundAndTheLogStartsOverAfterABurst) {
  TempDir folder;
  fs::path file = folder.path() / "wal.db";
  Database db([&] { return file; });
  db.create_file();
  {
    Session session = db.session();
    session.exec("CREATE TABLE item (id INTEGER PRIMARY KEY, payload TEXT)");
  }
  std::string payload(3000, 'x');  // about a page per row
  // The count comes from a passive checkpoint and not from the file size, because SQLite can start
  // the log over from its beginning without shrinking the file.
  auto log_frames = [&] {  // frames in the log now, as a checkpoint that copies the rest reports them
    sqlite3* probe = Database::open_connection(file, false);
    int frames = -1, copied = -1;
    // Busy (-1) while the background thread is still at it, which a slow disk can make last.
    for (int attempt = 0; attempt < 500 && frames < 0; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      sqlite3_wal_checkpoint_v2(probe, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    }
    sqlite3_close_v2(probe);
    return frames;
  };
  constexpr int COMMITS = 3000;
  {
    Session session = db.session();
    std::uintmax_t largest_log = 0;
    for (int i = 0; i < COMMITS; ++i) {
      session.write([&] { session.prepare("INSERT INTO item (payload) VALUES (?)").bind(1, payload).run(); });
      std::error_code error;
      // On an error file_size() gives the largest possible number, so a missing log would fail the
      // bound below rather than slip by.
      largest_log = std::max(largest_log, fs::file_size(fs::path(file.string() + "-wal"), error));
    }
    // Each page in the log carries a 24-byte frame header, hence 4096 + 24; the added 65536 bytes
    // are slack.
    EXPECT_LT(largest_log, std::uintmax_t{WalCheckpointer::LIMIT_PAGES} * (4096 + 24) + 65536);
  }
  // Waits up to 300 times 10 ms, three seconds, for the background thread to finish its first run.
  for (int i = 0; i < 300 && db.background_checkpoints() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(db.background_checkpoints(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the burst is over and folded in
  EXPECT_GT(log_frames(), 1000);  // the log still holds the burst's frames...
  {
    Session session = db.session();
    session.write([&] { session.prepare("INSERT INTO item (payload) VALUES (?)").bind(1, payload).run(); });
  }
  // A log that has been copied in full can be written from the start again by the next commit, so
  // only the few pages of this one insert are counted.
  EXPECT_LT(log_frames(), 10);  // ...until the next commit starts it over
  Session session = db.session();
  auto count = session.prepare("SELECT COUNT(*) AS n FROM item");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.get_int("n"), COMMITS + 1);
}

// A passive checkpoint never finds the log idle while commits keep coming, so on its own the
// log would grow for as long as they do; the background run that lets it start over keeps
// it near its bound.
TEST(Engine, TheLogStaysBoundedUnderAnEndlessStreamOfCommits) {
  TempDir folder;
  fs::path file = folder.path() / "stream.db";
  Database db([&] { return file; });
  db.create_file();
  {
    Session session = db.session();
    session.exec("CREATE TABLE item (id INTEGER PRIMARY KEY, payload TEXT)");
  }
  std::string payload(3000, 'x');
  constexpr int COMMITS = 24000;  // about three times the bound's worth of pages
  std::uintmax_t largest_log = 0;
  {
    Session session = db.session();
    for (int i = 0; i < COMMITS; ++i) {
      session.write([&] { session.prepare("INSERT INTO item (payload) VALUES (?)").bind(1, payload).run(); });
      {
        std::error_code error;
        largest_log = std::max(largest_log, fs::file_size(fs::path(file.string() + "-wal"), error));
      }
    }
  }
  EXPECT_GE(db.background_log_restarts(), 1);
  // At most one commit's pages past the limit, however far behind the checkpoints fall.
  EXPECT_LT(largest_log, std::uintmax_t{WalCheckpointer::LIMIT_PAGES + 10} * (4096 + 24) + 32768);
  Session session = db.session();
  auto count = session.prepare("SELECT COUNT(*) AS n FROM item");
  ASSERT_TRUE(count.step());
  // Restarting the log under load must not cost a row, so every commit is counted at the end.
  EXPECT_EQ(count.get_int("n"), COMMITS);
}

// Allocation statistics would make every concurrent reader take one library-wide mutex
// on each allocation; the engine turns them off before the library starts, so SQLite
// counts nothing (a library started earlier elsewhere would count, and fail this).
TEST(EngineMemory, SqliteKeepsNoAllocationStatistics) {
  TempDir folder;
  Database db([&] { return folder.path() / "portfolio.db"; });
  db.create_file();
  Session session = db.session();
  session.exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('a');");
  // The open session holds a connection and with it library memory, so zero can only mean that
  // nothing is being counted.
  EXPECT_EQ(sqlite3_memory_used(), 0);
}

}  // namespace
}  // namespace nuvra::testing
