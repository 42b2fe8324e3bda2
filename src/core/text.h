// Text helpers. Lengths and prefixes count Unicode code points, never bytes, because
// most user text is Thai (three bytes a character).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

// ASCII-only character classes: unlike <cctype> they do not change with the process locale
// (GTK sets it from the desktop), so bytes of UTF-8 text are never taken for letters.
constexpr bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
std::vector<std::string> split(std::string_view text, char separator);

// Valid UTF-8 copy: every invalid byte sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view text);
// Number of code points (of the sanitised text).
std::size_t utf8_length(std::string_view text);
// The first `count` code points.
std::string utf8_prefix(std::string_view text, std::size_t count);

std::string percent_encode(std::string_view text);  // RFC 3986 unreserved kept
std::string percent_decode(std::string_view text);  // "+" is left as is

}  // namespace nuvra
