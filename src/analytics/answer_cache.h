// Answers of the analysis endpoints that depend only on the cached holding views and on
// inputs the caller can name cheaply (side-file versions, today's date, a query value),
// kept as the bytes they are sent as: a warm request copies a pointer instead of
// rebuilding and serialising hundreds of rows.
//
// Contract:
// - reply(name, inputs, compute): fetches the current views entry and answers with
//   compute(views, keep)'s JSON as dump_json writes it. Those bytes are served again for
//   `name` while the views entry is the same one (every write that changes holdings, and
//   every recompute, publishes a new entry), `inputs` are equal and the answer is younger
//   than MAX_AGE: labels and factsheets go stale by age, so no answer outlives a minute.
//   The caller reads `inputs` before computing, so a change made meanwhile is seen by the
//   next call. A compute may shorten its answer's life (`until`, on the clock's monotonic
//   time: when an outside answer it used runs out) or set `keep` to false (it relied on an
//   outside answer that may differ next time): sent, not kept. Exceptions pass through.
// - At most KEPT_PER_NAME answers per name (the least recently used goes). Concurrent
//   misses may compute the same answer twice. Safe from any thread; an App service.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "http/router.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

struct AnswerLife {
  bool keep = true;
  std::optional<SteadyInstant> until;

  void no_later_than(SteadyInstant instant) {
    if (!until || instant < *until) until = instant;
  }
};

class AnswerCache {
 public:
  static constexpr std::chrono::seconds MAX_AGE{60};
  static constexpr std::size_t KEPT_PER_NAME = 8;

  using Compute = std::function<Json(const std::shared_ptr<const ViewsEntry>& views, AnswerLife& life)>;

  explicit AnswerCache(App& app) : app_(app) {}

  Reply reply(const std::string& name, const std::string& inputs, const Compute& compute);

 private:
  struct Answer {
    std::weak_ptr<const ViewsEntry> views;
    std::string inputs;
    SteadyInstant made;
    SteadyInstant until;
    SharedBytes bytes;
  };

  App& app_;
  std::mutex mutex_;  // guards answers_
  std::map<std::string, std::vector<Answer>> answers_;  // most recently used last
};

}  // namespace nuvra
