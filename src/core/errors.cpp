/*
 * Turns validation findings into the list a 422 answer carries and builds the findings themselves.
 * The field_errors functions each return one FieldError with its location, message and type, and
 * ValidationError::detail later renders the collected ones as JSON in the order they were given.
 * No state is kept beyond two constant lookup tables.
 */
#include "core/errors.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace nuvra {

Json ValidationError::detail() const {
  Json list = Json::array();
  for (const auto& error : errors_) {
    list.push_back(Json{{"type", error.type}, {"loc", error.loc}, {"msg", error.msg}});
  }
  return list;
}

namespace field_errors {

FieldError missing(Json loc) { return {std::move(loc), "Field required", "missing"}; }

FieldError json_invalid(Json loc) { return {std::move(loc), "JSON decode error", "json_invalid"}; }

FieldError type_error(Json loc, const std::string& type) {
  static const std::map<std::string, std::string> nouns = {
      {"int_parsing", "a valid integer"}, {"float_parsing", "a valid number"},   {"bool_parsing", "a valid boolean"},
      {"string_type", "a valid string"},  {"dict_type", "a valid dictionary"},   {"list_type", "a valid list"},
      {"date_parsing", "a valid date"},   {"int_from_float", "a valid integer"},
  };
  // An unlisted type doesn't fail: the message falls back to "Input should be valid" and the type
  // is passed on unchanged.
  auto found = nouns.find(type);
  return {std::move(loc), "Input should be " + (found == nouns.end() ? std::string("valid") : found->second), type};
}

std::string format_bound(double bound) {
  char buffer[64];
  // Whole bounds below 1e15 print as plain digits, so 100 gives "100" where the one-digit %g form
  // would give "1e+02".
  if (std::floor(bound) == bound && std::fabs(bound) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", bound);
  } else {
    // Kept as the fallback for a value that never compares equal to itself, such as NaN. For 0.1
    // this holds 0.10000000000000001, but the loop returns "0.1" at one digit.
    std::snprintf(buffer, sizeof buffer, "%.17g", bound);
    // Shortest text that reads back as the same number.
    for (int digits = 1; digits <= 17; ++digits) {
      char shorter[64];
      std::snprintf(shorter, sizeof shorter, "%.*g", digits, bound);
      if (std::strtod(shorter, nullptr) == bound) return shorter;
    }
  }
  return buffer;
}

FieldError limit(Json loc, const std::string& type, double bound) {
  static const std::map<std::string, std::string> phrases = {
      {"greater_than_equal", "greater than or equal to"},
      {"greater_than", "greater than"},
      {"less_than_equal", "less than or equal to"},
      {"less_than", "less than"},
  };
  // Unlike type_error, an unknown type throws std::out_of_range here, so a new kind of limit needs
  // its phrase in the table first.
  return {std::move(loc), "Input should be " + phrases.at(type) + " " + format_bound(bound), type};
}

FieldError string_too_long(Json loc, std::size_t max_length) {
  return {std::move(loc),
          "String should have at most " + std::to_string(max_length) + (max_length == 1 ? " character" : " characters"),
          "string_too_long"};
}

FieldError string_too_short(Json loc, std::size_t min_length) {
  return {std::move(loc),
          "String should have at least " + std::to_string(min_length) + (min_length == 1 ? " character" : " characters"),
          "string_too_short"};
}

FieldError enumeration(Json loc, const std::vector<std::string>& allowed) {
  std::string list;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    // The last entry is joined with "or", the earlier ones with commas: a, b, c becomes 'a', 'b'
    // or 'c'.
    if (i > 0) list += (i + 1 == allowed.size()) ? " or " : ", ";
    list += "'" + allowed[i] + "'";
  }
  return {std::move(loc), "Input should be " + list, "enum"};
}

}  // namespace field_errors

}  // namespace nuvra
