// Building blocks every market-data provider shares: a call-start throttle, a bounded
// time-to-live cache and per-key status maps (last-known value, stale flag, last error).
//
// Contract: every member is safe to use from any number of threads at once. The throttle
// is the one lock that is held while waiting (it spaces call starts); nothing here is
// held across a network fetch. Time comes from the App's Clock, so tests with a
// ManualClock never really sleep.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/clock.h"
#include "core/json.h"

namespace nuvra {

// Spaces the starts of upstream calls at least `spacing` apart across all threads. The
// caller's wait happens while the lock is held, so waiting callers start one by one.
class Throttle {
 public:
  Throttle(const Clock& clock, std::chrono::milliseconds spacing) : clock_(clock), spacing_(spacing) {}
  // Waits for this caller's turn; returns the start time it was given.
  SteadyInstant wait();

 private:
  const Clock& clock_;
  std::chrono::milliseconds spacing_;
  std::mutex mutex_;  // guards last_start_; held while sleeping
  std::optional<SteadyInstant> last_start_;
};

// A map whose entries expire `time_to_live` after they were stored (monotonic clock) and
// that holds at most `capacity` entries (the oldest stored goes first).
template <class Key, class Value>
class TtlCache {
 public:
  TtlCache(const Clock& clock, std::size_t capacity, std::chrono::seconds time_to_live)
      : clock_(clock), capacity_(capacity), time_to_live_(time_to_live) {}

  std::optional<Value> get(const Key& key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    if (clock_.steady() >= found->second.expires) {
      order_.erase(found->second.position);
      entries_.erase(found);
      return std::nullopt;
    }
    return found->second.value;
  }

  void put(const Key& key, Value value) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found != entries_.end()) {
      order_.erase(found->second.position);
      entries_.erase(found);
    }
    while (!order_.empty() && entries_.size() >= capacity_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(key);
    entries_.emplace(key, Entry{std::move(value), clock_.steady() + time_to_live_, std::prev(order_.end())});
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    order_.clear();
  }

 private:
  struct Entry {
    Value value;
    SteadyInstant expires;
    typename std::list<Key>::iterator position;
  };
  const Clock& clock_;
  std::size_t capacity_;
  std::chrono::seconds time_to_live_;
  std::mutex mutex_;  // guards entries_ and order_
  std::map<Key, Entry> entries_;
  std::list<Key> order_;  // oldest stored first
};

// A map guarded by its own mutex, read and written one entry at a time.
template <class Key, class Value>
class SharedMap {
 public:
  std::optional<Value> get(const Key& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void set(const Key& key, Value value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
  }
  void erase(const Key& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    values_.clear();
  }

 private:
  mutable std::mutex mutex_;  // guards values_
  std::map<Key, Value> values_;
};

// An upstream reply body as JSON, its invalid UTF-8 replaced first, so one bad byte in a
// name does not cost the whole reply and no invalid text enters our JSON.
std::optional<Json> parse_upstream_json(std::string_view body);

// Error text for a user-visible message: valid UTF-8, at most `count` characters.
std::string short_error_text(std::string_view message, std::size_t count);

}  // namespace nuvra
