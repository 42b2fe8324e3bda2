// Outcomes of slow outside look-ups remembered per key, with one look-up in flight per key
// shared by every caller that wants it meanwhile.
//
// Contract:
// - get(key, fetch): a remembered outcome that has not expired is returned at once (a
//   remembered failure is thrown again). Otherwise, when another caller is already looking
//   the key up, this one waits for that look-up and shares its outcome; else it runs
//   `fetch` on its own thread and remembers what came of it: a value for
//   `lifetime(value)`, a failure (fetch threw) for `failure_lifetime`.
//   `expires`, when given, receives when the outcome returned stops being remembered.
// - peek(key): the remembered outcome that has not expired, or null; never fetches.
// - At most `capacity` outcomes are kept: expired ones go first, then the oldest.
// - Time is the clock's monotonic time. Safe from any number of threads; no lock is held
//   while fetching or waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"

namespace nuvra {

template <class Value>
class RememberedLookups {
 public:
  struct Outcome {
    std::optional<Value> value;  // unset: the look-up failed with `error`
    std::exception_ptr error;
    SteadyInstant expires;
  };
  using Shared = std::shared_ptr<const Outcome>;
  using Lifetime = std::function<std::chrono::seconds(const Value&)>;

  RememberedLookups(const Clock& clock, std::size_t capacity, Lifetime lifetime, std::chrono::seconds failure_lifetime)
      : clock_(clock), capacity_(capacity), lifetime_(std::move(lifetime)), failure_lifetime_(failure_lifetime) {}

  Value get(const std::string& key, const std::function<Value()>& fetch, SteadyInstant* expires = nullptr) {
    Shared found = outcome(key, fetch);
    if (expires) *expires = found->expires;
    return value_of(*found);
  }

  Shared peek(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = slots_.find(key);
    if (found == slots_.end() || !live(found->second.done)) return nullptr;
    return found->second.done;
  }

 private:
  struct Slot {
    Shared done;
    std::shared_future<Shared> pending;  // valid while a look-up is in flight
    typename std::list<std::string>::iterator position;
  };

  static Value value_of(const Outcome& outcome) {
    if (!outcome.value) std::rethrow_exception(outcome.error);
    return *outcome.value;
  }

  bool live(const Shared& outcome) const { return outcome && clock_.steady() < outcome->expires; }

  Shared outcome(const std::string& key, const std::function<Value()>& fetch) {
    std::promise<Shared> promise;
    std::shared_future<Shared> in_flight;
    {
      std::lock_guard lock(mutex_);
      auto found = slots_.find(key);
      if (found == slots_.end()) {
        order_.push_back(key);
        found = slots_.emplace(key, Slot{nullptr, {}, std::prev(order_.end())}).first;
      } else if (live(found->second.done)) {
        return found->second.done;
      } else {
        in_flight = found->second.pending;
      }
      if (!in_flight.valid()) found->second.pending = promise.get_future().share();
    }
    if (in_flight.valid()) return in_flight.get();
    auto result = std::make_shared<Outcome>();
    try {
      result->value = fetch();
      result->expires = clock_.steady() + lifetime_(*result->value);
    } catch (...) {
      result->error = std::current_exception();
      result->expires = clock_.steady() + failure_lifetime_;
    }
    Shared shared = result;
    {
      std::lock_guard lock(mutex_);
      auto& slot = slots_.at(key);
      slot.done = shared;
      slot.pending = {};
      order_.splice(order_.end(), order_, slot.position);
      trim();
    }
    promise.set_value(shared);
    return shared;
  }

  // Called with mutex_ held. Slots with a look-up in flight stay.
  void trim() {
    if (slots_.size() <= capacity_) return;
    for (auto key = order_.begin(); key != order_.end() && slots_.size() > capacity_;) {
      auto slot = slots_.find(*key);
      if (!slot->second.pending.valid() && !live(slot->second.done)) {
        slots_.erase(slot);
        key = order_.erase(key);
      } else {
        ++key;
      }
    }
    for (auto key = order_.begin(); key != order_.end() && slots_.size() > capacity_;) {
      auto slot = slots_.find(*key);
      if (!slot->second.pending.valid()) {
        slots_.erase(slot);
        key = order_.erase(key);
      } else {
        ++key;
      }
    }
  }

  const Clock& clock_;
  std::size_t capacity_;
  Lifetime lifetime_;
  std::chrono::seconds failure_lifetime_;
  mutable std::mutex mutex_;  // guards slots_ and order_
  std::map<std::string, Slot> slots_;
  std::list<std::string> order_;  // least recently stored first
};

}  // namespace nuvra
