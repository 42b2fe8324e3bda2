/*
 * Serves a kept answer while its views, inputs and age still match, and otherwise computes a new
 * one outside the lock and keeps its bytes if the compute allows it.
 */
#include "analytics/answer_cache.h"

#include <algorithm>

namespace nuvra {

Reply AnswerCache::reply(const std::string& name, const std::string& inputs, const Compute& compute) {
  auto views = app_.service<PortfolioCache>().list_holdings();
  SteadyInstant now = app_.clock().steady();
  {
    std::lock_guard lock(mutex_);
    auto& kept = answers_[name];
    auto found = std::find_if(kept.begin(), kept.end(), [&](const Answer& answer) {
      // The weak pointer lets an answer recognise its views without keeping replaced ones alive.
      return answer.inputs == inputs && now >= answer.made && now < answer.until && answer.views.lock() == views;
    });
    if (found != kept.end()) {
      // Moves the hit to the back, so the front stays the least recently used, the one dropped
      // when the name is full.
      std::rotate(found, found + 1, kept.end());
      return Reply::shared({kept.back().bytes}, "application/json");
    }
  }
  AnswerLife life;
  life.no_later_than(now + MAX_AGE);
  auto bytes = std::make_shared<const std::string>(dump_json(compute(views, life)));
  if (life.keep) {
    std::lock_guard lock(mutex_);
    auto& kept = answers_[name];
    // Answers of replaced views can never be served again.
    std::erase_if(kept, [&](const Answer& answer) { return answer.inputs == inputs || answer.views.expired(); });
    if (kept.size() >= KEPT_PER_NAME) kept.erase(kept.begin());
    kept.push_back(Answer{views, inputs, now, *life.until, bytes});
  }
  return Reply::shared({bytes}, "application/json");
}

}  // namespace nuvra
