// The data folder is the user's alone: files and folders the program creates there are
// 0600 and 0700 whatever the umask, and ones left readable by others are tightened at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files.h"
#include "store/safety_copies.h"
#include "support/test_app.h"
#include "valuation/portfolio_cache.h"

namespace nuvra::testing {
namespace {

// The usual permissive umask for the test's duration, so only the program's own modes count.
class PermissiveUmask {
 public:
  // umask returns the mask it replaces, which the destructor puts back, since the mask belongs to
  // the whole process. Under 022 a file asked for as 0666 comes out as 0644, so a missing explicit
  // mode shows up.
  PermissiveUmask() : previous_(::umask(022)) {}
  ~PermissiveUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(FileModes, EverythingCreatedInTheDataFolderIsPrivate) {
  // Declared before the app, so the files made during its start are created under this mask too.
  PermissiveUmask umask;
  TestApp test;
  ASSERT_EQ(test.post("/api/portfolio/holdings", Json{{"asset_type", "cash"}, {"symbol", "C"}, {"display_name", "C"},
                                                      {"quantity", 5}})->status, 201);
  ASSERT_EQ(test.get("/api/portfolio/summary")->status, 200);
  test.put("/api/portfolio/app-settings", Json{{"theme", "dark"}});
  auto copy = snapshot_db(test.app().db(), test.app().clock(), "pre-test");
  ASSERT_TRUE(copy);
  fs::path data = test.data_dir();
  // SQLite keeps the -wal and -shm files beside a database that is open in WAL mode, so they are
  // looked at while the app is still running.
  for (const fs::path& file : {data / "portfolio.db", data / "portfolio.db-wal", data / "portfolio.db-shm",
                               data / "snapshot_cache.json", data / "app_settings.json", *copy}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write) << file;
  }
  for (const fs::path& folder : {data, data / "history"}) EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << folder;
  // The folder is asked for again after the switch, because demo data need not live in `data`.
  test.app().settings().write_data_source("demo");
  EXPECT_EQ(mode_of(test.app().current_data_dir()), fs::perms::owner_all);
}

TEST(FileModes, ReadableFilesLeftByEarlierVersionsAreTightenedAtStart) {
  PermissiveUmask umask;
  TempDir temp;
  fs::path data = temp.path() / "data";
  fs::create_directories(data / "history");
  write_file_atomic(data / "snapshot_cache.json", "{}", fs::perms(0644));
  write_file_atomic(data / "history" / "pre-restore-portfolio-20260101-000000.db", "x", fs::perms(0644));
  // fs::permissions sets the bits directly, whatever the umask, so the folders are sure to start
  // out readable by others.
  fs::permissions(data, fs::perms(0755));
  fs::permissions(data / "history", fs::perms(0755));
  TestAppOptions options;
  options.data_dir = data;
  // Building the app is the one step between the loose modes above and the checks below, so the
  // tightening must happen there.
  TestApp test(options);
  EXPECT_EQ(mode_of(data), fs::perms::owner_all);
  EXPECT_EQ(mode_of(data / "history"), fs::perms::owner_all);
  EXPECT_EQ(mode_of(data / "snapshot_cache.json"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(data / "history" / "pre-restore-portfolio-20260101-000000.db"),
            fs::perms::owner_read | fs::perms::owner_write);
  // This file did not exist before the start: a new file has to be private as well as the
  // tightened ones.
  EXPECT_EQ(mode_of(data / "portfolio.db"), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace nuvra::testing
