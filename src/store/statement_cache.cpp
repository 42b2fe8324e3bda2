/*
 * Lends prepared statements by SQL text. take() removes a kept one from its list, or prepares one,
 * and give_back() resets it and puts it back, so no list holds a statement in use.
 */
#include "store/statement_cache.h"

namespace nuvra {

sqlite3_stmt* StatementCache::take(sqlite3* connection, std::string_view sql, int& result) {
  auto found = kept_.find(std::string(sql));
  if (found != kept_.end() && !found->second.empty()) {
    sqlite3_stmt* statement = found->second.back();
    found->second.pop_back();
    --count_;
    result = SQLITE_OK;
    return statement;
  }
  sqlite3_stmt* statement = nullptr;
  result = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &statement, nullptr);
  if (result != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  // Empty or comment-only SQL also ends here, with null and SQLITE_OK.
  return statement;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* statement) {
  // Reset first: a statement left mid-step would hold its read snapshot open.
  sqlite3_reset(statement);
  // A reset keeps bound values; the next borrower would inherit them.
  sqlite3_clear_bindings(statement);
  if (count_ >= MAX_KEPT) {
    sqlite3_finalize(statement);
    return;
  }
  kept_[std::move(sql)].push_back(statement);
  ++count_;
}

void StatementCache::clear() {
  for (auto& [sql, statements] : kept_) {
    for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  }
  kept_.clear();
  count_ = 0;
}

}  // namespace nuvra
