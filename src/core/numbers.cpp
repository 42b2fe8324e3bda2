/*
 * Turns numbers into text and text into numbers. Fixed decimals go through snprintf and shortest
 * digits through std::to_chars; round_to prints with format_fixed and reads the text back, so
 * rounding and printing agree. The parsers trim, drop one leading plus, which std::from_chars
 * would refuse, and accept a text only when the conversion uses all of it.
 */
#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace nuvra {

std::string format_fixed(double value, int decimals) {
  // Infinity also comes out as "nan" here, unlike in format_shortest.
  if (!std::isfinite(value)) return "nan";
  // The largest double has 309 whole digits, which leaves room for a sign, the point and 200
  // decimals; snprintf cuts off anything longer.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Only a rounded zero loses its sign: -0.004 at 2 decimals does, -0.01 does not.
  if (text.rfind("-", 0) == 0 && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);  // "-0.00" reads as "0.00"
  }
  return text;
}

std::string format_shortest(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return format_fixed(value, 6);
  std::string scientific(buffer, end);  // "-1.2345e+02": shortest round-trip digits
  bool negative = scientific.front() == '-';
  if (negative) scientific.erase(0, 1);
  auto e_at = scientific.find('e');
  int exponent = std::atoi(scientific.c_str() + e_at + 1);
  std::string digits;
  for (char c : scientific.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  std::string text;
  // From 0.0001 up to but not including 1e16 the number is written out; outside that range it
  // takes an exponent of at least two digits.
  if (exponent < -4 || exponent >= 16) {
    text = digits.substr(0, 1);
    if (digits.size() > 1) {
      text.push_back('.');
      text.append(digits, 1);
    }
    char exponent_text[16];
    std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text += exponent_text;
  } else if (exponent < 0) {
    text = "0.";
    // 0.0015 has digits "15" and exponent -3, so two zeros go between "0." and the digits.
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += digits;
  } else {
    // Exponent 2 means three whole digits: "12345" gives "123.45", while "1" is padded to "100.0".
    auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      text = digits;
      text.append(whole - digits.size(), '0');
      text += ".0";
    } else {
      text = digits.substr(0, whole);
      text.push_back('.');
      text.append(digits, whole);
    }
  }
  if (negative) text.insert(text.begin(), '-');
  return text;
}

double round_to(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  return std::strtod(format_fixed(value, decimals).c_str(), nullptr);
}

bool is_positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

std::optional<double> positive_or_none(std::optional<double> value) {
  if (value && is_positive_finite(*value)) return value;
  return std::nullopt;
}

std::optional<long long> parse_integer(std::string_view text) {
  std::string_view trimmed = trim_view(text);
  if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
  long long result = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), result);
  // A value too large for long long also sets the error, so it yields nullopt and not a clipped
  // number.
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) {
    return std::nullopt;
  }
  return result;
}

std::optional<double> parse_number(std::string_view text, bool allow_grouping) {
  std::string cleaned;
  for (char c : trim_view(text)) {
    if (allow_grouping && c == ',') continue;
    cleaned.push_back(c);
  }
  if (cleaned.empty()) return std::nullopt;
  if (cleaned.front() == '+') cleaned.erase(0, 1);
  double result = 0;
  auto [end, error] = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), result);
  // std::from_chars accepts "inf" and "nan" as numbers, so finiteness needs its own test.
  if (error != std::errc() || end != cleaned.data() + cleaned.size() || !std::isfinite(result)) {
    return std::nullopt;
  }
  return result;
}

}  // namespace nuvra
