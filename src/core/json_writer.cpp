/*
 * Appends single JSON values to a caller's string, taking a direct path for scalars and handing
 * the rest to dump_json. Strings are checked as UTF-8 first, because the fast path copies their
 * bytes unchanged apart from the escapes. append_json_value picks the writer from the value's type
 * and is the entry point when that type isn't known beforehand.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>

namespace nuvra {

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF): the input the fast path may copy as it is.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Only the second byte has a range that depends on the lead byte; the branches below narrow
    // it. E0 needs A0 or more to rule out overlong forms, ED at most 9F to rule out surrogates, F0
    // at least 90, and F4 at most 8F to stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to the refusal, as
    // do stray continuation bytes.
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > size) return false;
    auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    // Rare (a hand-edited row): the library's own replacement rules decide the bytes.
    out += dump_json(Json(std::string(text)));
    return;
  }
  static const char* const HEX = "0123456789abcdef";
  out += '"';
  // Start of the stretch not yet copied. Plain characters are appended in whole runs when an
  // escape or the end is reached: a"b copies a, writes \", then copies b.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

void append_json_number(std::string& out, double value) {
  // JSON has no form for NaN or infinity, and the conversion below requires a finite value.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  // The library's own routine keeps the digits identical to dump_json. It writes no terminating
  // zero, so the length comes from the returned end.
  char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void append_json_integer(std::string& out, std::int64_t value) {
  // Large enough for any 64-bit value: the longest, -9223372036854775808, takes 20 characters.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void append_json_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: append_json_null(out); return;
    case Json::value_t::boolean: append_json_bool(out, value.get<bool>()); return;
    case Json::value_t::number_integer: append_json_integer(out, value.get<std::int64_t>()); return;
    case Json::value_t::number_float: append_json_number(out, value.get<double>()); return;
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    // Unsigned integers, arrays and objects end up here and are serialised by the library.
    default: out += dump_json(value);
  }
}

}  // namespace nuvra
