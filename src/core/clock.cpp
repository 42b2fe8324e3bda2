/*
 * Supplies time from the operating system or from a value that tests move by hand. The system
 * clock sleeps on a condition variable, which lets another thread end the wait early; the manual
 * clock moves its wall and steady times together under one mutex, and sleeping just advances both.
 */
#include "core/clock.h"

#include <ctime>
#include <thread>

namespace nuvra {

Instant SystemClock::now() const { return std::chrono::system_clock::now(); }

LocalDateTime SystemClock::local_now() const {
  auto instant = now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(instant.time_since_epoch()).count() % 1000000;
  return LocalDateTime::from_tm(parts, static_cast<int>(micros < 0 ? micros + 1000000 : micros),
                                std::chrono::minutes(parts.tm_gmtoff / 60));
}

SteadyInstant SystemClock::steady() const { return std::chrono::steady_clock::now(); }

void SystemClock::sleep_for(std::chrono::milliseconds duration) const {
  if (duration.count() <= 0) return;
  // The predicate absorbs spurious wake-ups and is checked before waiting, so a sleep begun after
  // the interruption returns at once.
  std::unique_lock lock(sleep_mutex_);
  sleep_wake_.wait_for(lock, duration, [this] { return interrupted_; });
}

void SystemClock::interrupt_sleeps() {
  {
    // Setting the flag under the mutex keeps a sleeper from missing the notification between its
    // check and its wait.
    std::lock_guard lock(sleep_mutex_);
    interrupted_ = true;
  }
  sleep_wake_.notify_all();
}

ManualClock::ManualClock(Instant start, std::chrono::minutes utc_offset)
    : now_(start), steady_(SteadyInstant{} + std::chrono::hours(1000)), utc_offset_(utc_offset) {}

Instant ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

LocalDateTime ManualClock::local_now() const {
  auto instant = now();
  return LocalDateTime::from_utc(instant, utc_offset_);
}

SteadyInstant ManualClock::steady() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

void ManualClock::sleep_for(std::chrono::milliseconds duration) const {
  if (duration.count() <= 0) return;
  std::lock_guard lock(mutex_);
  now_ += duration;
  steady_ += duration;
}

void ManualClock::advance(std::chrono::milliseconds duration) { sleep_for(duration); }

void ManualClock::set(Instant instant) {
  std::lock_guard lock(mutex_);
  // Steady time must not run backwards, so setting an earlier instant moves only the wall clock.
  if (instant > now_) steady_ += instant - now_;
  now_ = instant;
}

}  // namespace nuvra
