/*
 * Trims, changes case, splits, and handles UTF-8 and percent-encoding on raw bytes, with no use of
 * the locale. The three UTF-8 functions share valid_sequence_length, which judges one sequence at
 * a time; a result of 0 makes them treat a single byte as one bad character, so counting, cutting
 * and repairing agree on where characters begin.
 */
#include "core/text.h"

#include <cctype>

namespace nuvra {

// The result points into the caller's text and must not outlive it.
std::string_view trim_view(std::string_view text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

std::string to_lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they fall outside this range and
    // pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string to_upper_ascii(std::string_view text) {
  std::string raised(text);
  for (char& c : raised) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return raised;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// Empty parts are kept, so n separators give n + 1 parts: "a,,b" gives "a", "", "b", and an empty
// text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

namespace {

// Length of the valid UTF-8 sequence starting at `at`, or 0 when it is invalid.
std::size_t valid_sequence_length(std::string_view text, std::size_t at) {
  // char may be signed, which would make bytes from 0x80 up negative and pass the ASCII test
  // below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned int code_point = 0;
  if ((lead & 0xE0) == 0xC0) { length = 2; code_point = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; code_point = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; code_point = lead & 0x07; }
  else return 0;
  // A sequence cut off by the end of the text is invalid; this test must come before the loop
  // reads the following bytes.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length, this rejects characters written in more bytes than they need: C0 AF decodes
  // to 0x2F, below the 0x80 a two-byte form must reach.
  static constexpr unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < smallest[length] || code_point > 0x10FFFF) return 0;
  // Surrogates belong to UTF-16 and are not valid in UTF-8.
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string sanitize_utf8(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = valid_sequence_length(text, at);
    if (length == 0) {
      clean += "\xEF\xBF\xBD";
      // Moving on by one byte lets a valid character right after the damage survive: E0 B8
      // followed by "a" becomes two U+FFFD and then "a".
      ++at;
    } else {
      clean.append(text.substr(at, length));
      at += length;
    }
  }
  return clean;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    std::size_t length = valid_sequence_length(text, at);
    at += length == 0 ? 1 : length;
  }
  return count;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
  // After this step each sequence has a length above 0, so the loop below moves forward each time
  // and cuts between characters. A count beyond the end returns the whole text.
  std::string clean = sanitize_utf8(text);
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < clean.size(); ++taken) {
    at += valid_sequence_length(clean, at);
  }
  return clean.substr(0, at);
}

std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type keeps c >> 4 within 0 to 15; a space (0x20) becomes "%20".
  for (unsigned char c : text) {
    if (is_ascii_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 15]);
    }
  }
  return encoded;
}

std::string percent_decode(std::string_view text) {
  auto hex_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape such as "%4" or "%zz" is copied as it stands. Output is not
    // decoded again, so "%2541" gives "%41". The decoded bytes need not be valid UTF-8.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

}  // namespace nuvra
