#include "foreign/refusals.h"

#include <cmath>

#include "core/errors.h"
#include "core/numbers.h"

namespace nuvra::foreign {

void refuse(int status, Json detail, const char* code) {
  throw HttpError(status, code, std::move(detail));
}

namespace {

// Digits of a non-negative fixed-point text, grouped: "1234567.12" -> "1,234,567.12".
std::string group_digits(const std::string& fixed) {
  std::size_t point = fixed.find('.');
  std::size_t whole = point == std::string::npos ? fixed.size() : point;
  std::string out;
  for (std::size_t i = 0; i < whole; ++i) {
    if (i > 0 && (whole - i) % 3 == 0) out += ',';
    out += fixed[i];
  }
  return out + fixed.substr(whole);
}

// The unsigned grouped text of |value| and whether the rounded value is below zero.
std::pair<std::string, bool> magnitude(double value, int decimals) {
  double rounded = round_to(value, decimals);
  bool negative = rounded < 0;
  return {group_digits(format_fixed(std::fabs(rounded), decimals)), negative};
}

}  // namespace

std::string grouped(double value, int decimals) {
  auto [digits, negative] = magnitude(value, decimals);
  return negative ? "-" + digits : digits;
}

std::string signed_grouped(double value, int decimals) {
  auto [digits, negative] = magnitude(value, decimals);
  return (negative ? "-" : "+") + digits;
}

}  // namespace nuvra::foreign
