// Writing one JSON object's members in order straight to text, for answers large enough that
// a JSON tree costs more than gathering them (byte for byte as dump_json writes the tree).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_writer.h"

namespace nuvra {

// The caller writes the braces; this writes `"name":value` pairs with the commas between them.
struct MemberWriter {
  std::string& out;
  bool first = true;

  std::string& key(std::string_view name) {
    if (!first) out += ',';
    first = false;
    append_json_key(out, name);
    return out;
  }
  void text(std::string_view name, std::string_view value) { append_json_string(key(name), value); }
  void integer(std::string_view name, std::int64_t value) { append_json_integer(key(name), value); }
  void number(std::string_view name, double value) { append_json_number(key(name), value); }
  void null(std::string_view name) { append_json_null(key(name)); }
  void number_or_null(std::string_view name, std::optional<double> value) {
    if (value) {
      number(name, *value);
    } else {
      null(name);
    }
  }
  void text_or_null(std::string_view name, const std::optional<std::string>& value) {
    if (value) {
      text(name, *value);
    } else {
      null(name);
    }
  }
};

}  // namespace nuvra
