// Realised gains from sales and the US shares whose dividends are withheld.
//
// Contract:
// - realized_gains_text: every "sell" in state "executed" (ordered or settled sells are not
//   realised), by order date then id; with `year`, those whose order date falls in it.
//   Units and proceeds are absolute values; the cost basis is units × the holding's current
//   average cost. When that average cost is 0 (everything was sold, which resets it) or the
//   holding is gone, the cost basis and gain are null and the row is left out of the gain
//   total, since the whole proceeds would otherwise read as gain. Totals add the rows'
//   native amounts whatever their currencies.
// - RealizedAnswers (an App service) keeps each year's answer as the bytes sent, for the
//   holdings caches' current generation and the bound database file: every write to
//   holdings or trades moves the generation after its commit and before it is answered, so
//   no answer older than an acknowledged write is ever served. The bytes are those of
//   realized_gains_text.
// - withholding: every us_equity holding with its 15 % treaty rate.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "context/app.h"
#include "core/json.h"
#include "store/database.h"

namespace nuvra {

// The answer of GET /tax/realized as JSON text.
std::string realized_gains_text(Session& session, std::optional<int> year);
Json withholding_list(Session& session);

class RealizedAnswers {
 public:
  // Years kept at once; asking for more starts the set afresh.
  static constexpr std::size_t MAX_YEARS = 16;

  explicit RealizedAnswers(App& app) : app_(app) {}
  std::shared_ptr<const std::string> answer(Session& session, std::optional<int> year);

 private:
  App& app_;
  std::mutex mutex_;  // guards the fields below
  std::uint64_t generation_ = 0;
  fs::path database_;
  std::map<std::optional<int>, std::shared_ptr<const std::string>> answers_;
};

}  // namespace nuvra
