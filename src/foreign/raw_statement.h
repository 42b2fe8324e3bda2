// A statement on a session's connection read by column position, for the ledger's passes
// over every row: the store's Statement reads columns by name, which costs a look-up per
// value and dominates a pass over ten thousand rows. Values are still always bound.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "store/database.h"

namespace nuvra::foreign {

class RawStatement {
 public:
  RawStatement(Session& session, const std::string& sql) {
    if (sqlite3_prepare_v2(session.connection(), sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      throw DatabaseError(sqlite3_errcode(session.connection()), sqlite3_errmsg(session.connection()));
    }
  }
  ~RawStatement() { sqlite3_finalize(statement_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;

  void bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
  bool step() {
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw DatabaseError(result, sqlite3_errmsg(sqlite3_db_handle(statement_)));
  }
  sqlite3_stmt* get() const { return statement_; }

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double number(int column) const { return sqlite3_column_double(statement_, column); }
  // The text of a column ("" for NULL), valid until the next step.
  std::string_view text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string_view();
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace nuvra::foreign
