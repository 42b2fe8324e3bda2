// Prepared statements kept per connection: preparing costs more than running most of the
// program's statements, and the program runs the same few texts over and over.
//
// Contract: one cache belongs to one connection and is used by one session at a time (the
// connection's), so it has no lock. take() hands out a statement for `sql` (a kept one,
// reset and unbound, or a new one); give_back() keeps it for the next take of the same
// text, up to MAX_KEPT statements in all (beyond that it is finalized). The owner clears
// the cache before it closes the connection.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nuvra {

class StatementCache {
 public:
  static constexpr std::size_t MAX_KEPT = 96;

  StatementCache() = default;
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // Null when the text does not prepare (the caller reads the connection's error).
  sqlite3_stmt* take(sqlite3* connection, std::string_view sql, int& result);
  void give_back(std::string sql, sqlite3_stmt* statement);
  void clear();

 private:
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> kept_;
  std::size_t count_ = 0;
};

}  // namespace nuvra
