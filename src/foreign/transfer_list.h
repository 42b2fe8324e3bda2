// The transfer list written straight from the database into JSON text: the ledger's main
// screen asks for every row, and a ledger of ten thousand rows read into row objects and a
// JSON tree takes far longer than the screen may wait.
//
// Contract: the items are exactly transfer_json() of each row (same keys, order and
// values; numbers in their shortest round-trip form), newest event_date first, then
// highest id. A listing holds every row once; the answer of any year filter and limit is
// cut from it, with the bytes a query of that filter would give. with_changes() gives the
// listing a fresh read would give after the rows named were written (or nullopt when a
// stored date is not plain "YYYY-..." text: only a fresh read orders other forms).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/database.h"

namespace nuvra::foreign {

inline constexpr const char* ANSWER_HEAD = "{\"items\":[";

// One row as the list writes it.
struct ListedRow {
  std::string json;
  std::optional<std::string> event_date;  // as stored, when stored as text
};

struct TransferListing {
  struct Row {
    std::int64_t id = 0;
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

  // `changes`: each written row's id with its row now, nullopt when it is gone.
  std::optional<TransferListing> with_changes(const std::map<std::int64_t, std::optional<ListedRow>>& changes) const;
};

// A listing with the answers of the years asked so far, which live and go with it.
class KeptListing {
 public:
  explicit KeptListing(TransferListing read);
  const TransferListing& listing() const { return listing_; }
  // The answer of every row, as pieces that share the listing's bytes.
  std::vector<std::shared_ptr<const std::string>> whole_answer() const;
  std::shared_ptr<const std::string> year_answer(int year) const;

 private:
  TransferListing listing_;
  std::shared_ptr<const std::string> whole_tail_;  // what follows the items when every row is listed
  mutable std::mutex mutex_;                       // guards by_year_
  mutable std::map<int, std::shared_ptr<const std::string>> by_year_;
};

// The row `transfer_id` as the list writes it; nullopt when there is none.
std::optional<ListedRow> listed_row(Session& session, std::int64_t transfer_id);

// Every row, in one read transaction on `session`.
TransferListing read_transfer_listing(Session& session);

// The answer read afresh from the database.
std::string transfer_list_text(Session& session, std::optional<int> year, std::int64_t limit);

}  // namespace nuvra::foreign
