/*
 * Turns doubles into the JSON numbers and baht texts of the answers, and reads numbers back with a
 * fallback, so that non-finite values stay out of the arithmetic.
 */
#include "analytics/policy_format.h"

#include <cmath>

#include "core/numbers.h"

namespace nuvra {

Json rounded_json(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  return round_to(value, decimals);
}

Json whole_baht_json(double value) {
  // Tested first because casting a non-finite double to an integer is undefined.
  if (!std::isfinite(value)) return nullptr;
  return static_cast<std::int64_t>(round_to(value, 0));
}

std::string baht_grouped(double value) {
  if (!std::isfinite(value)) return format_shortest(value);
  std::string digits = format_fixed(std::fabs(value), 0);
  std::string grouped;
  int count = 0;
  // Walks from the last digit, placing a comma before every fourth: 1234567 becomes "1,234,567".
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (count > 0 && count % 3 == 0) grouped.insert(grouped.begin(), ',');
    grouped.insert(grouped.begin(), *it);
    ++count;
  }
  // "-0" never appears: a value that rounds to zero carries no sign.
  bool negative = value < 0 && digits != "0";
  return negative ? "-" + grouped : grouped;
}

// Numbers held as text also give the fallback.
double number_member(const Json& object, const char* key, double fallback) {
  const Json* member = json_member(object, key);
  if (!member || !member->is_number()) return fallback;
  double value = member->get<double>();
  return std::isfinite(value) ? value : fallback;
}

}  // namespace nuvra
