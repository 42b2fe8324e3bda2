// The transfer list written straight from the database into JSON text: the ledger's main
// screen asks for every row, and a ledger of ten thousand rows read into row objects and a
// JSON tree takes far longer than the screen may wait.
//
// Contract: the items are exactly transfer_json() of each row (same keys, order and
// values; numbers in their shortest round-trip form), newest event_date first, then
// highest id. A listing holds every row once; the answer of any year filter and limit is
// cut from it, with the bytes a query of that filter would give.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/database.h"

namespace nuvra::foreign {

inline constexpr const char* ANSWER_HEAD = "{\"items\":[";

struct TransferListing {
  struct Row {
    std::size_t begin = 0, end = 0;         // the row's object in `items`
    std::optional<std::string> event_date;  // as stored, when stored as text
  };
  std::shared_ptr<const std::string> items;  // every row's object, comma-separated, in list order
  std::vector<Row> rows;
  std::string years_available;  // the JSON list, newest first, over every row

  // The rows [first, last) a year filter keeps (every row for none).
  std::pair<std::size_t, std::size_t> year_rows(std::optional<int> year) const;
  // What follows the items in an answer of `total_count` rows.
  std::string answer_tail(std::size_t total_count) const;
  // {"items":[...],"total_count":n,"years_available":[...]} for the year filter and limit
  // (a limit above 0 caps the items).
  std::string answer(std::optional<int> year, std::int64_t limit) const;
};

// Every row, in one read transaction on `session`.
TransferListing read_transfer_listing(Session& session);

// The answer read afresh from the database.
std::string transfer_list_text(Session& session, std::optional<int> year, std::int64_t limit);

}  // namespace nuvra::foreign
