// Writes that meet a full disk or an I/O error (injected below SQLite, in its VFS) answer a
// clear error and change nothing; once the device works again nothing acknowledged is lost.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "core/files.h"
#include "support/fault_vfs.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

std::set<std::string> stored_symbols(const fs::path& database) {
  std::set<std::string> symbols;
  sqlite3* connection = Database::open_connection(database, true);
  Statement statement(connection, "SELECT symbol FROM holdings");
  while (statement.step()) symbols.insert(statement.get_text("symbol"));
  sqlite3_close_v2(connection);
  return symbols;
}

TEST(FaultInjection, DiskFullAndIoErrorsAreRefusedCleanlyAndNothingAcknowledgedIsLost) {
  FaultVfs vfs;  // before the application: every connection goes through it
  TempDir folder;
  std::set<std::string> acknowledged;
  int sequence = 0;
  {
    TestAppOptions options;
    options.data_dir = folder.path() / "data";
    TestApp test(options);
    auto write = [&](int expected_status) {
      std::string symbol = fmt::format("S{}", ++sequence);
      auto reply = test.post("/api/portfolio/holdings", Json{{"asset_type", "cash"}, {"symbol", symbol},
                                                             {"display_name", symbol}, {"quantity", sequence}});
      EXPECT_TRUE(reply) << symbol;
      if (!reply) return Json();
      EXPECT_EQ(reply->status, expected_status) << symbol << " " << reply->body;
      if (reply->status == 201) acknowledged.insert(symbol);
      return body_of(reply);
    };
    for (int i = 0; i < 5; ++i) write(201);

    struct Case { FaultVfs::Fault fault; int status; const char* message; const char* code; };
    const Case cases[] = {{FaultVfs::Fault::disk_full, 507, "The disk is full; nothing was saved", "disk_full"},
                          {FaultVfs::Fault::io_error, 503, "The database could not be read or written",
                           "database_unavailable"}};
    for (const auto& c : cases) {
      vfs.set(c.fault);
      for (int i = 0; i < 3; ++i) {
        Json body = write(c.status);
        EXPECT_NE(body["detail"].get<std::string>().find(c.message), std::string::npos) << body;
        EXPECT_EQ(body["code"], c.code) << body;
      }
      vfs.set(FaultVfs::Fault::none);
      for (int i = 0; i < 3; ++i) write(201);  // space is back: writes work again at once
    }
    EXPECT_GT(vfs.failed_writes(), 0);
    auto listed = body_of(test.get("/api/portfolio/holdings?fresh=true"))["holdings"];
    std::set<std::string> answered;
    for (const auto& holding : listed) answered.insert(holding["symbol"]);
    EXPECT_EQ(answered, acknowledged);
  }
  fs::path database = folder.path() / "data" / "portfolio.db";
  EXPECT_EQ(quick_check(database), "ok");
  EXPECT_EQ(stored_symbols(database), acknowledged);  // after the engine closed: all there, nothing refused
  EXPECT_EQ(acknowledged.size(), 11u);
}

}  // namespace
}  // namespace nuvra::testing
