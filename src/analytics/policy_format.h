// Small number forms the policy, health and sector answers share.
//
// Contract: every rounding is half-to-even on the binary value (core/numbers.h); a value
// that is not finite becomes JSON null, never NaN.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace nuvra {

// `value` rounded to `decimals`, or null when not finite.
Json rounded_json(double value, int decimals);
// Whole baht as a JSON integer (null when not finite).
Json whole_baht_json(double value);
// Whole baht with thousands separators, the sign outside: "1,234,568", "-1,000".
std::string baht_grouped(double value);
// A number member of an object, or `fallback` when absent or not a finite number.
double number_member(const Json& object, const char* key, double fallback = 0.0);

}  // namespace nuvra
