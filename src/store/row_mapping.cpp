/*
 * Moves one column value at a time between a SQLite statement, a typed row member and JSON. The
 * row templates walk a row's fields, and the member's C++ type selects the overload used here.
 * Reading is lenient: an unreadable date, time stamp or JSON text becomes a default or an empty
 * optional, so old rows still load. Assigning from JSON is strict and throws std::invalid_argument
 * with the column name. These functions keep no state between calls.
 */
#include "store/row_mapping.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/errors.h"

namespace nuvra {

namespace row_columns {

namespace {

std::optional<CivilDate> date_from_text(const std::string& text) {
  // Older rows may carry a time after the date; the day is the first ten characters.
  if (text.size() < 10) return std::nullopt;
  // With "2024-03-05 10:00:00" only "2024-03-05" reaches the parser. The view points into text,
  // which outlives the call.
  return parse_iso_date(std::string_view(text).substr(0, 10));
}

// Because this never returns, the assign overloads can dereference their optional right after the
// check.
[[noreturn]] void refuse(const std::string& name, const char* expected) {
  throw std::invalid_argument("column " + name + " needs " + expected);
}

}  // namespace

void read(Statement& statement, int index, std::int64_t& out) { out = statement.int_at(index); }
void read(Statement& statement, int index, std::optional<std::int64_t>& out) {
  // NULL is tested first so that it stays distinct from a stored 0.
  out = statement.is_null_at(index) ? std::nullopt : std::optional(statement.int_at(index));
}
void read(Statement& statement, int index, double& out) { out = statement.double_at(index); }
void read(Statement& statement, int index, std::optional<double>& out) {
  out = statement.is_null_at(index) ? std::nullopt : std::optional(statement.double_at(index));
}
void read(Statement& statement, int index, std::string& out) { out = statement.text_at(index); }
void read(Statement& statement, int index, std::optional<std::string>& out) {
  out = statement.is_null_at(index) ? std::nullopt : std::optional(statement.text_at(index));
}
// NULL reads as false here, while the optional overload below keeps it empty.
void read(Statement& statement, int index, bool& out) { out = statement.bool_at(index).value_or(false); }
void read(Statement& statement, int index, std::optional<bool>& out) { out = statement.bool_at(index); }

void read(Statement& statement, int index, CivilDate& out) {
  out = date_from_text(statement.text_at(index)).value_or(CivilDate{});
}
void read(Statement& statement, int index, std::optional<CivilDate>& out) {
  // An empty result can mean NULL or text that is not a date; the caller cannot tell them apart.
  out = statement.is_null_at(index) ? std::nullopt : date_from_text(statement.text_at(index));
}
void read(Statement& statement, int index, Instant& out) {
  // The fallback Instant{} is the same value stamp_insert takes as "not set" for fetched_at and
  // last_refreshed_at.
  out = parse_db_timestamp(statement.text_at(index)).value_or(Instant{});
}
void read(Statement& statement, int index, std::optional<Instant>& out) {
  out = statement.is_null_at(index) ? std::nullopt : parse_db_timestamp(statement.text_at(index));
}
void read(Statement& statement, int index, std::optional<Json>& out) {
  // Unreadable JSON text counts as no value rather than failing the whole row.
  out = statement.is_null_at(index) ? std::nullopt : parse_json(statement.text_at(index));
  // The stored text "null" parses to a JSON null; clearing it makes it read the same as SQL NULL.
  if (out && out->is_null()) out.reset();
}

void bind(Statement& statement, int index, std::int64_t value) { statement.bind(index, value); }
// Without this overload a plain int argument would be ambiguous between the std::int64_t, double
// and bool forms.
void bind(Statement& statement, int index, int value) { statement.bind(index, value); }
void bind(Statement& statement, int index, double value) {
  // A computed value that overflowed must not be stored (SQLite keeps infinities, and
  // reads NaN back as null); the write's transaction is rolled back instead.
  if (!std::isfinite(value)) throw HttpError::bad_request(error_codes::value_not_finite, "a computed value is not a finite number; nothing was saved");
  statement.bind(index, value);
}
void bind(Statement& statement, int index, const std::string& value) { statement.bind(index, value); }
// Without this overload a string literal would convert to bool in preference to std::string.
void bind(Statement& statement, int index, const char* value) { statement.bind(index, value); }
void bind(Statement& statement, int index, bool value) { statement.bind(index, value); }
void bind(Statement& statement, int index, const CivilDate& value) { statement.bind(index, iso_date(value)); }
void bind(Statement& statement, int index, const Instant& value) { statement.bind(index, db_timestamp(value)); }
void bind(Statement& statement, int index, const Json& value) { statement.bind(index, dump_json(value)); }
void bind(Statement& statement, int index, Null value) { statement.bind(index, value); }

Json to_json(std::int64_t value) { return value; }
Json to_json(double value) { return value; }
Json to_json(const std::string& value) { return value; }
Json to_json(bool value) { return value; }
// A date that is not ok(), such as the fallback from read, is shown as null and never reaches
// iso_date.
Json to_json(const CivilDate& value) { return value.ok() ? Json(iso_date(value)) : Json(nullptr); }
Json to_json(const Instant& value) { return iso_timestamp_utc(value); }
Json to_json(const Json& value) { return value; }

void assign(std::int64_t& out, const Json& value, const std::string& name) {
  if (value.is_number_integer()) {
    // The parser may hold large positive integers as unsigned; 9223372036854775808 is one past
    // INT64_MAX and would wrap to a negative number in the get below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      refuse(name, "a whole number");
    }
    out = value.get<std::int64_t>();
    return;
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    // Accepts 3.0 as 3 and refuses 3.5. The limit 9.2e18 lies just under 2^63 (about 9.223e18),
    // beyond which the cast to std::int64_t is undefined.
    if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.2e18) {
      out = static_cast<std::int64_t>(number);
      return;
    }
  }
  refuse(name, "a whole number");
}

void assign(double& out, const Json& value, const std::string& name) {
  // Booleans are turned away before json_number is asked, so true cannot be taken as a number.
  auto number = value.is_boolean() ? std::nullopt : json_number(value);
  if (!number) refuse(name, "a number");
  out = *number;
}

void assign(std::string& out, const Json& value, const std::string& name) {
  if (!value.is_string()) refuse(name, "text");
  out = value.get<std::string>();
}

void assign(bool& out, const Json& value, const std::string& name) {
  if (!value.is_boolean()) refuse(name, "true or false");
  out = value.get<bool>();
}

void assign(CivilDate& out, const Json& value, const std::string& name) {
  auto day = value.is_string() ? parse_iso_date(value.get<std::string>()) : std::nullopt;
  if (!day) refuse(name, "a date YYYY-MM-DD");
  // Reached only with a valid day, so a refused value leaves out as it was; columns that
  // apply_json set earlier keep their new values.
  out = *day;
}

void assign(Instant& out, const Json& value, const std::string& name) {
  auto instant = value.is_string() ? parse_db_timestamp(value.get<std::string>()) : std::nullopt;
  if (!instant) refuse(name, "a time stamp");
  out = *instant;
}

// This overload is chosen over the std::optional template, which would need an assign for plain
// Json. A JSON null empties the optional instead of being held in it, matching read; other values
// are taken whatever their shape, so name goes unused.
void assign(std::optional<Json>& out, const Json& value, const std::string&) {
  if (value.is_null()) {
    out.reset();
  } else {
    out = value;
  }
}

}  // namespace row_columns

}  // namespace nuvra
