// The database file going away under the running program, or found unusable at start:
// no write is acknowledged that is not in the file, and the user's bytes are never lost.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/files.h"
#include "valuation/rows.h"
#include "store_fixture.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// A request body that is accepted with 201 on a working database, so a different status in these
// tests comes from the state of the file and not from the input.
Json cash(const std::string& symbol) {
  return Json{{"asset_type", "cash"}, {"symbol", symbol}, {"display_name", symbol}, {"quantity", 1}};
}

const std::string GONE = "The database file was removed or replaced while the program was running";

TEST(VanishedDatabase, WritesAfterTheFileIsDeletedOrReplacedAre503AndNothingIsCreated) {
  // The change is a plain function pointer, which the lambdas below convert to because they
  // capture nothing.
  struct Case { const char* name; void (*change)(const fs::path& db); };
  const Case cases[] = {
      {"deleted", [](const fs::path& db) { fs::remove(db); }},
      {"replaced", [](const fs::path& db) {
         // The copy is made beside the original and renamed over it, so the path is never empty
         // and the contents match. Only the file's identity has changed, and a check for existence
         // or size would miss that.
         fs::copy_file(db, db.string() + ".copy");
         fs::rename(db.string() + ".copy", db);  // same bytes, another file
       }},
  };
  for (const auto& c : cases) {
    TestApp test;
    fs::path db = test.data_dir() / "portfolio.db";
    ASSERT_EQ(test.post("/api/portfolio/holdings", cash("A"))->status, 201) << c.name;
    c.change(db);
    for (int attempt = 0; attempt < 3; ++attempt) {  // pooled and new connections alike
      auto reply = test.post("/api/portfolio/holdings", cash("B" + std::to_string(attempt)));
      ASSERT_TRUE(reply) << c.name;
      EXPECT_EQ(reply->status, 503) << c.name << " " << reply->body;
      EXPECT_NE(body_of(reply)["detail"].get<std::string>().find(GONE), std::string::npos) << c.name;
      EXPECT_EQ(body_of(reply)["code"], "database_unavailable") << c.name;
    }
    // The health endpoint must still answer with a body while writes are refused, and must report
    // the loss.
    auto health = body_of(test.get("/api/health"));
    EXPECT_EQ(health["database"], "down") << c.name;
    // Applies to the deleted case alone, as the replaced one rightly still has a file at the path.
    if (std::string(c.name) == "deleted") {
      EXPECT_FALSE(fs::exists(db)) << "no empty database may be created";
    }
    // The first program has to let go of the folder before a second one starts on it.
    test.stop();

    TestAppOptions again;
    again.data_dir = test.data_dir();
    TestApp restarted(again);
    auto holdings = body_of(restarted.get("/api/portfolio/holdings"))["holdings"];
    // The list may be empty, as after a deletion, and then the loop checks nothing. What matters
    // is that none of B0, B1 and B2 is there, since those writes were answered with 503.
    for (const auto& holding : holdings) EXPECT_EQ(holding["symbol"], "A") << c.name;  // no refused write appears
  }
}

// Gives these tests a suite name of their own. Unlike RowsTest it creates no database, so each
// test calls init() first.
class EngineFileCheck : public StoreTest {};

TEST_F(EngineFileCheck, ACommitAfterTheFileWentAwayIsRefusedAndRolledBack) {
  init();
  Session session = db().session();
  session.begin_write();
  session.exec("CREATE TABLE t (x)");
  // The rename comes while the transaction is open. On POSIX systems an open file follows its new
  // name, so the commit could succeed in the moved file; it is refused only if the path is checked
  // again.
  fs::rename(db_path(), db_path().string() + ".moved");
  try {
    session.commit();
    FAIL() << "commit should be refused";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status(), 503);
  }
  // commit() must have ended the transaction itself before throwing, as the test never calls a
  // rollback.
  EXPECT_FALSE(session.in_transaction());
  EXPECT_THROW(db().session(), HttpError);
  // Asking for a session must not create an empty file at the missing path, as a plain SQLite open
  // would by default.
  EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(EngineFileCheck, PooledConnectionsAndTheirKeptStatementsAreDroppedWhenTheFileGoesAway) {
  init();
  {
    // The session ends with the block, and its connection goes back to the pool together with the
    // prepared statement.
    Session session = db().session();
    session.prepare("SELECT COUNT(*) FROM holdings").step();  // kept for the connection's next use
  }
  // Makes sure there is something to drop; otherwise the count of 0 further down would prove
  // nothing.
  ASSERT_GE(db().kept_statement_caches(), 1u);
  fs::rename(db_path(), db_path().string() + ".moved");
  EXPECT_THROW(db().session(), HttpError);
  // Closing a pooled connection finalizes its statements first, or the close would fail
  // and leave the old file open.
  EXPECT_EQ(db().kept_statement_caches(), 0u);

  fs::rename(db_path().string() + ".moved", db_path());
  // After the file is back in place, rebind() comes before the next session. The count of 0 is
  // then read from the restored file, whose holdings table is still empty.
  db().rebind();
  Session session = db().session();
  auto count = session.prepare("SELECT COUNT(*) AS n FROM holdings");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.get_int("n"), 0);
}

TEST(DatabaseAtStart, AnUnreadableFileLeavesEveryEndpoint503WithTheReason) {
  TempDir temp;
  fs::path data = temp.path() / "data";
  fs::create_directories(data / "portfolio.db");  // something SQLite cannot open as a file
  TestAppOptions options;
  options.data_dir = data;
  TestApp test(options);
  auto health = test.get("/api/health");
  // Health answers 200 even though the database is down, and the state is in the body. The data
  // endpoints below answer 503.
  ASSERT_EQ(health->status, 200);
  EXPECT_EQ(body_of(health)["status"], "degraded");
  EXPECT_EQ(body_of(health)["database"], "down");
  // Runs once as a write and once as a read, since both must be refused with the reason in Thai
  // and in English.
  for (bool write : {true, false}) {
    auto reply = write ? test.post("/api/portfolio/holdings", cash("A")) : test.get("/api/portfolio/transactions");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503) << reply->body;
    std::string detail = body_of(reply)["detail"];
    EXPECT_NE(detail.find("เปิดฐานข้อมูลไม่ได้"), std::string::npos) << detail;
    EXPECT_NE(detail.find("The database cannot be opened"), std::string::npos) << detail;
  }
  // Whatever was at the path must still be there: the program may neither remove it nor put a new
  // database in its place.
  EXPECT_TRUE(fs::is_directory(data / "portfolio.db"));
}

TEST(DatabaseAtStart, ADamagedFileIsKeptAsideBeforeANewOneIsCreated) {
  TempDir temp;
  fs::path data = temp.path() / "data";
  // 8192 bytes of the letter Z, which lack the header text that begins an SQLite file.
  const std::string damaged(8192, '\x5a');
  write_file_atomic(data / "portfolio.db", damaged);
  write_file_atomic(data / "portfolio.db-wal", "wal bytes");
  TestAppOptions options;
  options.data_dir = data;
  TestApp test(options);
  fs::path kept = data / "portfolio.damaged-20260521-093000.db";  // the test clock's local time
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_EQ(read_file(kept), damaged);
  // The -wal file has to move along under the matching new name. Left at the old name, it would
  // lie beside the new database as if it belonged to it.
  EXPECT_EQ(read_file(kept.string() + "-wal"), "wal bytes");
  EXPECT_EQ(test.post("/api/portfolio/holdings", cash("A"))->status, 201);
  // The whole body is compared, so a working database must add no "database" key.
  EXPECT_EQ(body_of(test.get("/api/health")), (Json{{"status", "ok"}}));
}

}  // namespace
}  // namespace nuvra::testing
