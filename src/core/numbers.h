// Number helpers shared by every module. Rounding is half-to-even on the binary value,
// exactly as printf("%.*f") does in glibc: 2.5 -> 2, 2.675 -> 2.67 (2.675 is 2.67499... in binary).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

double round_to(double value, int decimals);
std::string format_fixed(double value, int decimals);
// The shortest text that reads back as the same double, in the form messages show numbers:
// always with a fraction or an exponent ("100.0", "100.01", "1e-05", "1e+16", "inf", "nan").
std::string format_shortest(double value);

// A price, NAV, rate or close counts only when it is a finite number above zero.
bool is_positive_finite(double value);
std::optional<double> positive_or_none(std::optional<double> value);

// Whole-text parse of a decimal integer (surrounding white space allowed); nullopt otherwise.
std::optional<long long> parse_integer(std::string_view text);
// Whole-text parse of a finite decimal number; nullopt otherwise. Thousands separators
// (",") are accepted when `allow_grouping` is set, for feeds that publish "41,250.00".
std::optional<double> parse_number(std::string_view text, bool allow_grouping = false);

}  // namespace nuvra
