// The data reset: the typed confirmation, the safety copy and backup taken first, the wipe
// of every row with the schema kept, and the way back through an ordinary restore. Also
// the start-up backup and the credential store's fallback.
#include "backup/backup_service.h"
#include "backup/credential_store.h"
#include "backup/master_key.h"
#include "backup/refusal.h"
#include "backup_fixture.h"
#include "store/schema.h"

namespace nuvra::testing {
namespace {

namespace fs = std::filesystem;

class Reset : public BackupTest {
 protected:
  std::int64_t row_count() {
    std::int64_t total = 0;
    Json tables = rows_of(*test);
    for (auto& [table, rows] : tables.items()) {
      // The program's bookkeeping (schema version, the highest holding id ever given) stays.
      if (table != "schema_version" && table != "id_high_water") total += static_cast<std::int64_t>(rows.size());
    }
    return total;
  }
  void add_rows() {
    std::int64_t id = add_cash(*test, "CASH", 100);
    add_cash(*test, "MORE", 200);
    Session session = app().db().session();
    session.exec("INSERT INTO holding_photo (holding_id, filename, created_at) VALUES (" + std::to_string(id) +
                 ", 'a.jpg', '2026-05-21 00:00:00')");
  }
};

TEST_F(Reset, AWrongOrMissingConfirmationTouchesNothing) {
  add_rows();
  auto count = row_count();
  for (const Json& body : {Json{{"confirm", "delete"}}, Json::object(), Json{{"confirm", 1}}, Json{{"confirm", "ลบทั้งหมด "}}}) {
    EXPECT_EQ(post_json("/api/portfolio/data/reset", body, 400), (Json{{"detail", backup::messages::RESET_CONFIRM}, {"code", "reset_confirm_mismatch"}}));
  }
  auto empty = test->send("POST", "/api/portfolio/data/reset", "", "");
  EXPECT_EQ(empty->status, 400);
  auto form = test->send("POST", "/api/portfolio/data/reset", "{\"confirm\":\"ลบทั้งหมด\"}", "text/plain");
  EXPECT_EQ(form->status, 400);  // a "simple" cross-site form body is never taken as the confirmation
  EXPECT_EQ(row_count(), count);
  EXPECT_FALSE(fs::exists(test->data_dir() / "history" / "pre-reset-20260521-093000.db"));
}

TEST_F(Reset, ResetWipesEveryRowKeepsTheSchemaAndCanBeUndone) {
  add_rows();
  Json before = rows_of(*test);
  auto count = row_count();
  ASSERT_GT(count, 2);
  test->clock().advance(std::chrono::minutes(2));
  Json result = post_json("/api/portfolio/data/reset", {{"confirm", "ลบทั้งหมด"}});
  EXPECT_EQ(result["deleted_rows"], count);
  fs::path copy = test->data_dir() / "history" / "pre-reset-20260521-093200.db";
  EXPECT_EQ(result["safety_copy"], copy.string());
  EXPECT_EQ(result["json_backup"], "nuvra-backup-2026-05-21_0932.nbk");
  EXPECT_EQ(row_count(), 0);
  EXPECT_EQ(rows_of(*test)["schema_version"], before["schema_version"]);
  EXPECT_EQ(table_rows(copy), before);
  EXPECT_EQ(get_json("/api/portfolio/holdings")["holdings"].size(), 0u);

  // A second reset in the same second keeps the first copy.
  Json again = post_json("/api/portfolio/data/reset", {{"confirm", "ลบทั้งหมด"}});
  EXPECT_EQ(again["deleted_rows"], 0);
  EXPECT_NE(again["safety_copy"], result["safety_copy"]);
  EXPECT_EQ(table_rows(copy), before);

  // The same-minute backup now holds the empty database; the first one is in the copy.
  post_json("/api/portfolio/backup/restore", Json::object(), 422);
  httplib::MultipartFormDataItems items = {{"file", read_bytes(copy), "pre-reset.db", "application/octet-stream"}};
  auto restored = test->client().Post("/api/portfolio/backup/restore", items);
  ASSERT_EQ(restored->status, 200) << restored->body;
  EXPECT_EQ(rows_of(*test), before);

  // The next start runs no migration on the emptied file.
  test->stop();
  EXPECT_EQ(read_db_schema_version(copy), SCHEMA_VERSION);
}

TEST_F(Reset, AnUnwritableBackupFolderStillResetsWithoutAJsonBackup) {
  add_rows();
  // A folder below a plain file can never be created, whoever runs the test.
  write_bytes(test->data_dir() / "blocked", "a file where a folder should be");
  app().settings().set(Json{{"backup_dir", (test->data_dir() / "blocked" / "inner").string()}});
  Json result = post_json("/api/portfolio/data/reset", {{"confirm", "ลบทั้งหมด"}});
  EXPECT_TRUE(result["json_backup"].is_null());
  EXPECT_FALSE(result["safety_copy"].is_null());
  EXPECT_EQ(row_count(), 0);
}

TEST_F(Reset, TheStartUpBackupIsWrittenBeforeTheServerAnswers) {
  auto files = get_json("/api/portfolio/backup/files")["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["filename"], "nuvra-backup-2026-05-21_0930.nbk");
  // The scheduled job never throws, even when the folder cannot be made.
  write_bytes(test->data_dir() / "blocked", "a file where a folder should be");
  app().settings().set(Json{{"backup_dir", (test->data_dir() / "blocked" / "inner").string()}});
  EXPECT_NO_THROW(backup::run_scheduled_backup(app()));
}

TEST(CredentialStore, WithoutASecretServiceTheKeyIsHeldInMemoryAtOnce) {
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved = previous ? previous : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nuvra-test-bus", 1);
  {
    TestAppOptions options;
    options.environment = {{"NUVRA_CREDENTIAL_STORE", "system"}};
    TestApp test(options);
    auto& keys = test.app().service<backup::MasterKeyService>();
    auto started = std::chrono::steady_clock::now();
    keys.set_master_key(std::string(32, 'm'));
    EXPECT_TRUE(keys.get_master_key().has_value());
    EXPECT_EQ(body_of(test.get("/api/portfolio/backup/key-status"))["cached"], true);
    keys.clear_master_key();
    EXPECT_FALSE(keys.get_master_key().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, backup::SECRET_SERVICE_TIMEOUT);
  }
  if (previous) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

TEST(CredentialStore, TheSecretServiceKeepsAndForgetsAnEntryWhenOneIsRunning) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  backup::SecretServiceStore store;
  std::string entry = "nuvra-test-entry-" + std::to_string(::getpid());
  if (!store.store(entry, "value")) GTEST_SKIP() << "no usable Secret Service on this bus";
  EXPECT_EQ(store.load(entry), "value");
  store.clear(entry);
  EXPECT_EQ(store.load(entry), std::nullopt);
}

}  // namespace
}  // namespace nuvra::testing
