/*
 * Wraps the JSON library so that bad input comes back as nullopt or nullptr and not as an
 * exception. The member_ functions chain json_member with a type check, so an absent key and a
 * value of the wrong type look the same to the caller.
 */
#include "core/json.h"

#include <cmath>

namespace nuvra {

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text) {
  // The last argument turns parse exceptions off; a failure then yields a discarded value, which
  // the next line tests.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" doesn't end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth is raised before the test: with limit 1, "[1]" passes and "[[1]]" stops at its
      // second bracket.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closing brackets must not wrap the unsigned depth below zero.
      --depth;
    }
  }
  return false;
}

std::optional<double> json_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<std::string> json_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end()) return nullptr;
  // Points into the object, so it is usable only while that object lives and the member stays in
  // place.
  return &*found;
}

std::optional<std::string> member_text(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value ? json_text(*value) : std::nullopt;
}

std::optional<double> member_number(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value ? json_number(*value) : std::nullopt;
}

}  // namespace nuvra
