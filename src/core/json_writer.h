// Appending JSON text to a string without building a JSON tree, byte for byte as
// dump_json (core/json.h) writes the same values: compact, UTF-8 kept as it is, invalid
// UTF-8 replaced, non-finite numbers as null, doubles in their shortest round-trip form
// ("1.0" for a whole number).
//
// Contract: the caller writes the structure (braces, commas, keys) and these calls write
// one value each; `append_json_key` writes `"name":`. Nothing here allocates except the
// string's own growth.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace nuvra {

void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, double value);
void append_json_integer(std::string& out, std::int64_t value);
inline void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void append_json_null(std::string& out) { out += "null"; }
void append_json_value(std::string& out, const Json& value);  // any value, as dump_json writes it
// `"name":` (names are the program's own keys: written as they are, without escaping).
inline void append_json_key(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace nuvra
