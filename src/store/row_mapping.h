// Generic reading and writing of table rows.
//
// A row type is a plain struct that names its table (`TABLE`), its key columns (`KEYS`;
// `AUTO_ID` when the key is an integer row id the database assigns) and lists its columns
// once in `fields(row, visit)`. From that list these templates build every statement:
// columns are always named (never SELECT * by position), values are always bound, and the
// member initialisers of the struct are the program defaults, so an inserted row never
// depends on an SQL default. Time stamps come from the Clock: `created_at` and `updated_at`
// on insert, `updated_at` again on every update; `fetched_at` / `last_refreshed_at` on insert
// when the caller left them unset.
//
// Column value forms: DATE as "YYYY-MM-DD" (read from the first ten characters), DATETIME
// as UTC "YYYY-MM-DD HH:MM:SS.ffffff" (the form without fraction is read too), BOOLEAN 0/1,
// JSON as JSON text. A column missing from a statement's result keeps the default, so a
// narrower SELECT or a join can still be read into a row. A NOT NULL DATE column read into
// a CivilDate that the file cannot give (an old or hand-edited row) is left as CivilDate{},
// whose ok() is false.
//
// The row types live beside the subsystems that own their tables (src/<subsystem>/rows.h),
// registered with the table registry (store/table_registry.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/json.h"
#include "store/database.h"

namespace nuvra {

// The forms of a nullable column.
using OptionalText = std::optional<std::string>;
using OptionalNumber = std::optional<double>;
using OptionalInteger = std::optional<std::int64_t>;
using OptionalDate = std::optional<CivilDate>;
using OptionalBool = std::optional<bool>;
using OptionalJson = std::optional<Json>;

// ---- one column value: read, bind, JSON form, assignment from a validated JSON value ----
namespace row_columns {

// By position (resolved once per statement) or by name.
void read(Statement& statement, int index, std::int64_t& out);
void read(Statement& statement, int index, std::optional<std::int64_t>& out);
void read(Statement& statement, int index, double& out);
void read(Statement& statement, int index, std::optional<double>& out);
void read(Statement& statement, int index, std::string& out);
void read(Statement& statement, int index, std::optional<std::string>& out);
void read(Statement& statement, int index, bool& out);
void read(Statement& statement, int index, std::optional<bool>& out);
void read(Statement& statement, int index, CivilDate& out);
void read(Statement& statement, int index, std::optional<CivilDate>& out);
void read(Statement& statement, int index, Instant& out);
void read(Statement& statement, int index, std::optional<Instant>& out);
void read(Statement& statement, int index, std::optional<Json>& out);
template <class T>
void read(Statement& statement, const std::string& name, T& out) {
  int index = statement.find_column(name);
  if (index < 0) throw DatabaseError(SQLITE_RANGE, "no column " + name + " in result");
  read(statement, index, out);
}

void bind(Statement& statement, int index, std::int64_t value);
void bind(Statement& statement, int index, int value);
void bind(Statement& statement, int index, double value);
void bind(Statement& statement, int index, const std::string& value);
void bind(Statement& statement, int index, const char* value);
void bind(Statement& statement, int index, bool value);
void bind(Statement& statement, int index, const CivilDate& value);
void bind(Statement& statement, int index, const Instant& value);
void bind(Statement& statement, int index, const Json& value);
void bind(Statement& statement, int index, Null value);
template <class T>
void bind(Statement& statement, int index, const std::optional<T>& value) {
  if (value) {
    bind(statement, index, *value);
  } else {
    statement.bind(index, null_value);
  }
}

Json to_json(std::int64_t value);
Json to_json(double value);
Json to_json(const std::string& value);
Json to_json(bool value);
Json to_json(const CivilDate& value);  // "YYYY-MM-DD"
Json to_json(const Instant& value);    // ISO with "T", no fraction when it is 0
Json to_json(const Json& value);
template <class T>
Json to_json(const std::optional<T>& value) {
  return value ? to_json(*value) : Json(nullptr);
}

// Throws std::invalid_argument when the value does not fit the column (null for a
// never-null column, text for a number, a date that is not a calendar day).
void assign(std::int64_t& out, const Json& value, const std::string& name);
void assign(double& out, const Json& value, const std::string& name);
void assign(std::string& out, const Json& value, const std::string& name);
void assign(bool& out, const Json& value, const std::string& name);
void assign(CivilDate& out, const Json& value, const std::string& name);
void assign(Instant& out, const Json& value, const std::string& name);
void assign(std::optional<Json>& out, const Json& value, const std::string& name);
template <class T>
void assign(std::optional<T>& out, const Json& value, const std::string& name) {
  if (value.is_null()) {
    out.reset();
    return;
  }
  T inner{};
  assign(inner, value, name);
  out = std::move(inner);
}

}  // namespace row_columns

// ---- whole rows ----

template <class R>
Statement& bind_values(Statement& statement, int first_index) {
  (void)first_index;
  return statement;
}
template <class R, class First, class... Rest>
Statement& bind_values(Statement& statement, int first_index, const First& first, const Rest&... rest) {
  row_columns::bind(statement, first_index, first);
  return bind_values<R>(statement, first_index + 1, rest...);
}

template <class R>
const std::vector<std::string>& row_column_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    R row{};
    R::fields(row, [&](const char* name, auto&) { list.emplace_back(name); });
    return list;
  }();
  return names;
}

// One column as its row type holds it: what the table check compares with the created
// table (name and order, SQL type, NOT NULL).
struct RowField {
  std::string name;
  std::string_view kind;  // "integer", "number", "text", "boolean", "date", "datetime" or "json"
  bool nullable = false;  // held as std::optional
};

namespace row_detail {

template <class T>
struct column_form {
  static constexpr bool nullable = false;
  static constexpr std::string_view kind = std::is_same_v<T, std::int64_t> ? "integer"
                                           : std::is_same_v<T, double>     ? "number"
                                           : std::is_same_v<T, std::string> ? "text"
                                           : std::is_same_v<T, bool>       ? "boolean"
                                           : std::is_same_v<T, CivilDate>  ? "date"
                                           : std::is_same_v<T, Instant>    ? "datetime"
                                           : std::is_same_v<T, Json>       ? "json"
                                                                           : "";
  static_assert(!kind.empty(), "a row field needs a column form of row_columns");
};
template <class T>
struct column_form<std::optional<T>> : column_form<T> {
  static constexpr bool nullable = true;
};

}  // namespace row_detail

template <class R>
const std::vector<RowField>& row_fields() {
  static const std::vector<RowField> fields = [] {
    std::vector<RowField> list;
    R row{};
    R::fields(row, [&](const char* name, auto& member) {
      using Form = row_detail::column_form<std::remove_cvref_t<decltype(member)>>;
      list.push_back(RowField{name, Form::kind, Form::nullable});
    });
    return list;
  }();
  return fields;
}

// "SELECT every column FROM table", built once per row type.
template <class R>
const std::string& row_select_sql() {
  static const std::string sql = [] {
    std::string text = "SELECT ";
    bool first = true;
    for (const auto& name : row_column_names<R>()) {
      if (!first) text += ", ";
      text += name;
      first = false;
    }
    return text + " FROM " + R::TABLE;
  }();
  return sql;
}

// Where each of R's columns is in the statement's result (-1: not there), looked up once
// per statement rather than once per row and column.
template <class R>
std::vector<int> row_positions(Statement& statement) {
  std::vector<int> positions;
  positions.reserve(row_column_names<R>().size());
  for (const auto& name : row_column_names<R>()) positions.push_back(statement.find_column(name));
  return positions;
}

template <class R>
R read_row(Statement& statement, const std::vector<int>& positions) {
  R row{};
  std::size_t column = 0;
  R::fields(row, [&](const char*, auto& member) {
    int position = positions[column++];
    if (position >= 0) row_columns::read(statement, position, member);
  });
  return row;
}

template <class R>
R read_row(Statement& statement) {
  return read_row<R>(statement, row_positions<R>(statement));
}

// The positions in a statement made from row_select_sql: R's columns, in R's order.
template <class R>
const std::vector<int>& listed_positions() {
  static const std::vector<int> positions = [] {
    std::vector<int> list(row_column_names<R>().size());
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<int>(i);
    return list;
  }();
  return positions;
}

// Rows of R matching `tail` (a WHERE / ORDER BY clause written with "?" placeholders).
template <class R, class... Args>
std::vector<R> select_rows(Session& session, std::string_view tail = {}, const Args&... args) {
  std::string sql = row_select_sql<R>();
  if (!tail.empty()) {
    sql += ' ';
    sql.append(tail);
  }
  Statement statement = session.prepare(sql);
  bind_values<R>(statement, 1, args...);
  std::vector<R> rows;
  while (statement.step()) rows.push_back(read_row<R>(statement, listed_positions<R>()));
  return rows;
}

template <class R, class... Args>
std::optional<R> select_one(Session& session, std::string_view tail, const Args&... args) {
  std::string sql = row_select_sql<R>();
  sql += ' ';
  sql.append(tail);
  sql += " LIMIT 1";
  Statement statement = session.prepare(sql);
  bind_values<R>(statement, 1, args...);
  if (!statement.step()) return std::nullopt;
  return read_row<R>(statement, listed_positions<R>());
}

template <class R>
  requires R::AUTO_ID
std::optional<R> find_row(Session& session, std::int64_t id) {
  return select_one<R>(session, "WHERE id = ?", id);
}

namespace row_detail {

inline bool is_key(const char* const* keys, std::size_t count, std::string_view name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (name == keys[i]) return true;
  }
  return false;
}

// The stored form keeps microseconds; the row object holds the same moment as the file.
inline Instant stamp_now(const Clock& clock) { return std::chrono::floor<std::chrono::microseconds>(clock.now()); }

template <class R>
void stamp_insert(R& row, const Clock& clock) {
  Instant now = stamp_now(clock);
  if constexpr (requires { row.created_at; }) row.created_at = now;
  if constexpr (requires { row.updated_at; }) row.updated_at = now;
  if constexpr (requires { row.fetched_at; }) {
    if (row.fetched_at == Instant{}) row.fetched_at = now;
  }
  if constexpr (requires { row.last_refreshed_at; }) {
    if (row.last_refreshed_at == Instant{}) row.last_refreshed_at = now;
  }
}

template <class R>
std::string build_insert_sql(bool omit_id) {
  std::string columns, marks;
  for (const auto& name : row_column_names<R>()) {
    if (omit_id && name == "id") continue;
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += name;
    marks += "?";
  }
  return "INSERT INTO " + std::string(R::TABLE) + " (" + columns + ") VALUES (" + marks + ")";
}

// The INSERT of every column (or of all but `id`), written once per row type.
template <class R>
const std::string& insert_sql(bool omit_id) {
  static const std::string with_id = build_insert_sql<R>(false);
  static const std::string without_id = build_insert_sql<R>(true);
  return omit_id ? without_id : with_id;
}

// INSERT of every column; an AUTO_ID row with id 0 lets the database pick the id.
template <class R>
Statement prepare_insert(Session& session, const R& row, const std::string& suffix) {
  bool omit_id = false;
  if constexpr (R::AUTO_ID) omit_id = row.id == 0;
  Statement statement = session.prepare(suffix.empty() ? insert_sql<R>(omit_id) : insert_sql<R>(omit_id) + suffix);
  int index = 1;
  R::fields(row, [&](const char* name, const auto& member) {
    if (omit_id && std::string_view(name) == "id") return;
    row_columns::bind(statement, index++, member);
  });
  return statement;
}

template <class R>
std::string key_condition() {
  std::string where;
  for (const char* key : R::KEYS) {
    if (!where.empty()) where += " AND ";
    where += std::string(key) + " = ?";
  }
  return where;
}

template <class R>
int bind_keys(Statement& statement, const R& row, int index) {
  for (const char* key : R::KEYS) {
    R::fields(row, [&](const char* name, const auto& member) {
      if (std::string_view(name) == key) row_columns::bind(statement, index++, member);
    });
  }
  return index;
}

}  // namespace row_detail

// Inserts `row` (stamping its time stamps) and, for AUTO_ID rows, stores the new id in it.
template <class R>
void insert_row(Session& session, R& row, const Clock& clock) {
  row_detail::stamp_insert(row, clock);
  Statement statement = row_detail::prepare_insert(session, row, "");
  statement.run();
  if constexpr (R::AUTO_ID) row.id = session.last_insert_id();
}

// Inserts, or replaces every non-key column of the row with the same key.
template <class R>
void upsert_row(Session& session, R& row, const Clock& clock) {
  row_detail::stamp_insert(row, clock);
  std::string keys, updates;
  for (const char* key : R::KEYS) keys += (keys.empty() ? "" : ", ") + std::string(key);
  R::fields(row, [&](const char* name, const auto&) {
    if (row_detail::is_key(R::KEYS, std::size(R::KEYS), name)) return;
    if (!updates.empty()) updates += ", ";
    updates += std::string(name) + " = excluded." + name;
  });
  Statement statement =
      row_detail::prepare_insert(session, row, " ON CONFLICT (" + keys + ") DO UPDATE SET " + updates);
  statement.run();
}

// Writes every non-key column of `row` to the row with its key; stamps `updated_at`.
// Returns the number of rows changed (0 when the row no longer exists).
template <class R>
int update_row(Session& session, R& row, const Clock& clock) {
  if constexpr (requires { row.updated_at; }) row.updated_at = row_detail::stamp_now(clock);
  std::string assignments;
  R::fields(row, [&](const char* name, const auto&) {
    if (row_detail::is_key(R::KEYS, std::size(R::KEYS), name)) return;
    if (!assignments.empty()) assignments += ", ";
    assignments += std::string(name) + " = ?";
  });
  Statement statement = session.prepare("UPDATE " + std::string(R::TABLE) + " SET " + assignments + " WHERE " +
                                        row_detail::key_condition<R>());
  int index = 1;
  R::fields(row, [&](const char* name, const auto& member) {
    if (row_detail::is_key(R::KEYS, std::size(R::KEYS), name)) return;
    row_columns::bind(statement, index++, member);
  });
  row_detail::bind_keys(statement, row, index);
  return statement.run();
}

// Deletes the row with the key of `row`, and first the rows it owns (R::delete_owned).
template <class R>
int delete_row(Session& session, const R& row) {
  if constexpr (requires { R::delete_owned(session, row); }) R::delete_owned(session, row);
  Statement statement =
      session.prepare("DELETE FROM " + std::string(R::TABLE) + " WHERE " + row_detail::key_condition<R>());
  row_detail::bind_keys(statement, row, 1);
  return statement.run();
}

// Sets the columns named in `values` (a validated request body: a create body without
// nulls, or a partial update where null clears). Keys that are not columns are ignored,
// and so are the key columns and the time stamps, which only the program sets.
template <class R>
void apply_json(R& row, const Json& values) {
  if (!values.is_object()) throw std::invalid_argument("row values must be an object");
  R::fields(row, [&](const char* name, auto& member) {
    std::string_view column(name);
    if (row_detail::is_key(R::KEYS, std::size(R::KEYS), name) || column == "created_at" || column == "updated_at") {
      return;
    }
    auto found = values.find(name);
    if (found != values.end()) row_columns::assign(member, *found, name);
  });
}

// Every column of the row as JSON, in table order.
template <class R>
Json row_json(const R& row) {
  Json object = Json::object();
  R::fields(row, [&](const char* name, const auto& member) { object[name] = row_columns::to_json(member); });
  return object;
}

}  // namespace nuvra
