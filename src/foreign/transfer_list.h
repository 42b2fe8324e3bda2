// The transfer list written straight from the database into JSON text: the ledger's main
// screen asks for every row, and a ledger of ten thousand rows read into row objects and a
// JSON tree takes far longer than the screen may wait.
//
// Contract: the items are exactly transfer_json() of each row (same keys, order and
// values; numbers in their shortest round-trip form), newest event_date first, then
// highest id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.h"

namespace nuvra::foreign {

// {"items":[...],"total_count":n,"years_available":[...]} for the year filter and limit
// (a limit above 0 caps the items).
std::string transfer_list_text(Session& session, std::optional<int> year, std::int64_t limit);

}  // namespace nuvra::foreign
