#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace nuvra {

std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "nan";
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (text.rfind("-", 0) == 0 && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);  // "-0.00" reads as "0.00"
  }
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
  if (error != std::errc() || end != cleaned.data() + cleaned.size() || !std::isfinite(result)) {
    return std::nullopt;
  }
  return result;
}

}  // namespace nuvra
