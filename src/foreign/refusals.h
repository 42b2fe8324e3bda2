// How the ledger refuses a request, and the number forms its messages use.
//
// Contract: every refusal of the ledger goes through refuse(), which throws HttpError with
// the status, the stable snake_case `code` the answer carries beside `detail`, and the
// detail. Numbers in messages are rounded half to even first,
// then grouped by thousands, with any sign outside the digits ("-1,000.00", "+1.01").
#pragma once

#include <string>

#include "core/json.h"

namespace nuvra::foreign {

[[noreturn]] void refuse(int status, Json detail, const char* code);

// Rounded to `decimals`, grouped by thousands: 1234567.125 -> "1,234,567.12".
std::string grouped(double value, int decimals);
// The same with a leading "+" or "-" (a value that rounds to zero is "+0.00").
std::string signed_grouped(double value, int decimals);

}  // namespace nuvra::foreign
