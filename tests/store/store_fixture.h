// A database file in a fresh folder, bound to a Database, with a manual clock: the
// fixture the store tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/clock.h"
#include "store/database.h"
#include "store/schema.h"
#include "support/temp_dir.h"

namespace nuvra::testing {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest()
      : clock_(date::sys_days{date::year{2026} / 5 / 21} + std::chrono::hours(2) + std::chrono::minutes(30)),
        database_(std::make_unique<Database>([this] { return db_path(); })) {}

  std::filesystem::path db_path() const { return folder_.path() / "portfolio.db"; }
  std::filesystem::path history_dir() const { return folder_.path() / "history"; }
  Database& db() { return *database_; }
  ManualClock& clock() { return clock_; }
  InitReport init() { return init_db(*database_, clock_); }

  // Runs raw SQL (several statements) on its own session, creating the file first as the
  // older build that wrote it would have.
  void exec(const std::string& sql) {
    database_->create_file();
    Session session = database_->session();
    session.exec(sql);
  }
  std::int64_t count(const std::string& sql) {
    Session session = database_->session();
    auto statement = session.prepare(sql);
    return statement.step() ? statement.get_int(statement.column_name(0)) : -1;
  }

  TempDir folder_;
  ManualClock clock_;
  std::unique_ptr<Database> database_;
};

}  // namespace nuvra::testing
