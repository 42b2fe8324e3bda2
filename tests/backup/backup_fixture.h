// A test app with helpers for the backup endpoints: holdings through the API, the rows of
// every table of a database file, and raw file edits.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/market_fake.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace nuvra::testing {

// One PIN shared by the tests, so a key derived in one place can be derived again elsewhere from
// the same input.
inline constexpr const char* TEST_PIN = "4821";

// Every row of every table of a database file, tables by name, rows in rowid order, as
// text (the schema's own version table included), so two files compare row for row.
inline Json table_rows(const std::filesystem::path& path) {
  sqlite3* connection = nullptr;
  // The read-only flag keeps the comparison from altering the file it inspects, and a missing file
  // is not created.
  sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
  Json tables = Json::object();
  std::vector<std::string> names;
  sqlite3_stmt* list = nullptr;
  // The filter drops SQLite's internal tables such as sqlite_sequence. Sorting by name fixes the
  // order in which tables are visited.
  sqlite3_prepare_v2(connection, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                     -1, &list, nullptr);
  while (sqlite3_step(list) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  sqlite3_finalize(list);
  for (const auto& name : names) {
    // The change stamp moves with every write and restore; it is not user data.
    if (name == "data_version") continue;
    Json rows = Json::array();
    sqlite3_stmt* select = nullptr;
    // The quotes let a table name that is an SQL keyword still parse. Ordering by rowid gives two
    // files with equal content the same row sequence.
    sqlite3_prepare_v2(connection, ("SELECT * FROM \"" + name + "\" ORDER BY rowid").c_str(), -1, &select, nullptr);
    while (select && sqlite3_step(select) == SQLITE_ROW) {
      Json row = Json::array();
      for (int i = 0; i < sqlite3_column_count(select); ++i) {
        // SQLite converts numbers to text here, so an integer 1 and the text '1' compare as equal.
        // SQL NULL comes back as a null pointer and is stored as JSON null, which keeps it
        // distinct from an empty string.
        const unsigned char* text = sqlite3_column_text(select, i);
        row.push_back(text ? Json(reinterpret_cast<const char*>(text)) : Json(nullptr));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(select);
    tables[name] = rows;
  }
  sqlite3_close_v2(connection);
  return tables;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces build the end-of-stream iterator. A file that cannot be opened yields an
  // empty string, not an exception.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream replaces earlier content and closes at the end of this statement, so the
  // bytes can be read back as soon as the helper returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

class BackupTest : public ::testing::Test {
 protected:
  MarketFake market;
  // Declared after market because make_app reads market while this member is initialised.
  // Destruction runs in reverse, so the app goes before the market.
  std::unique_ptr<TestApp> test = make_app();

  std::unique_ptr<TestApp> make_app(std::optional<std::filesystem::path> data_dir = {}) {
    TestAppOptions options;
    options.environment = market.environment();
    options.data_dir = std::move(data_dir);
    return std::make_unique<TestApp>(std::move(options));
  }

  App& app() { return test->app(); }
  std::filesystem::path live_db(TestApp& which) { return which.app().db().bound_path(); }
  std::filesystem::path backups(TestApp& which) { return which.data_dir() / "backups"; }

  // Folds the WAL in, so the file alone holds every committed row.
  Json rows_of(TestApp& which) {
    which.app().db().checkpoint_wal();
    return table_rows(live_db(which));
  }

  // Any method other than GET is sent as a POST, and the body is ignored for GET. A missing reply
  // records a failure and returns JSON null. A wrong status also records a failure but still
  // returns the body.
  Json call(TestApp& which, const std::string& method, const std::string& path, const Json& body, int status) {
    auto reply = method == "GET" ? which.get(path) : which.post(path, body);
    EXPECT_TRUE(reply);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, status) << method << " " << path << " " << reply->body;
    return body_of(reply);
  }
  Json get_json(const std::string& path, int status = 200) { return call(*test, "GET", path, nullptr, status); }
  Json post_json(const std::string& path, const Json& body = Json::object(), int status = 200) {
    return call(*test, "POST", path, body, status);
  }

  std::int64_t add_cash(TestApp& which, const std::string& symbol, double quantity) {
    auto reply = which.post("/api/portfolio/holdings", {{"asset_type", "cash"},
                                                        {"symbol", symbol},
                                                        {"display_name", symbol},
                                                        {"native_ccy", "THB"},
                                                        {"quantity", quantity},
                                                        {"avg_cost_native", 1.0}});
    EXPECT_TRUE(reply && reply->status == 201) << (reply ? std::to_string(reply->status) + reply->body : "no reply");
    return body_of(reply).value("id", std::int64_t{0});
  }

  // The ASSERT macros need a void function, and on failure they leave only this helper, not the
  // calling test.
  void set_quantity(TestApp& which, std::int64_t id, double quantity) {
    auto reply = which.patch("/api/portfolio/holdings/" + std::to_string(id), {{"quantity", quantity}});
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
  }

  // The query is appended as it stands, so it must bring its own question mark; an empty one
  // leaves the bare path.
  Json upload(TestApp& which, const std::string& filename, const std::string& content, const std::string& query,
              int status) {
    httplib::MultipartFormDataItems items = {{"file", content, filename, "application/octet-stream"}};
    auto reply = which.client().Post(("/api/portfolio/backup/restore" + query).c_str(), items);
    EXPECT_TRUE(reply);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->status, status) << filename << " " << reply->body;
    return body_of(reply);
  }
};

}  // namespace nuvra::testing
