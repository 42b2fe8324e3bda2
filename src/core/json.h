// JSON type used everywhere: keys keep insertion order, because several answers and
// side files have a fixed key order.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nuvra {

using Json = nlohmann::ordered_json;

// Serialises without ever throwing: invalid UTF-8 is replaced, non-finite numbers become null.
std::string dump_json(const Json& value, int indent = -1);

// Parses text; nullopt when it is not JSON.
std::optional<Json> parse_json(std::string_view text);

// Whether `text` nests arrays and objects more than `limit` levels deep. Brackets inside
// strings do not count. A linear scan without recursion, so it is safe on hostile input
// before any parse: copying or printing a parsed value recurses once per level.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// A finite number, or nullopt for anything else (null, text, NaN, ...).
std::optional<double> json_number(const Json& value);

// Text value, or nullopt when the value is not a string.
std::optional<std::string> json_text(const Json& value);

// Member lookup that never throws: nullptr when `object` is not an object or lacks `key`.
const Json* json_member(const Json& object, std::string_view key);
// A member's text or finite number; nullopt when it is absent or of another type.
std::optional<std::string> member_text(const Json& object, std::string_view key);
std::optional<double> member_number(const Json& object, std::string_view key);

}  // namespace nuvra
