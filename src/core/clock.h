// The one source of time. Core code never calls the system clock directly: it takes a
// Clock, so tests can fix "now", "today" and the monotonic clock used by throttles.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/dates.h"

namespace nuvra {

using Instant = std::chrono::system_clock::time_point;
using SteadyInstant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;                 // UTC instant
  virtual LocalDateTime local_now() const = 0;     // the machine's wall clock
  virtual SteadyInstant steady() const = 0;        // monotonic, for spacing and time-outs
  // Waits `duration`, or less once interrupt_sleeps() has been called (then every later
  // sleep returns at once): throttle waits and retry pauses end when the program stops.
  virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
  virtual void interrupt_sleeps() {}

  CivilDate today() const { return local_now().date; }
};

class SystemClock final : public Clock {
 public:
  Instant now() const override;
  LocalDateTime local_now() const override;
  SteadyInstant steady() const override;
  void sleep_for(std::chrono::milliseconds duration) const override;
  void interrupt_sleeps() override;

 private:
  mutable std::mutex sleep_mutex_;  // guards interrupted_
  mutable std::condition_variable sleep_wake_;
  bool interrupted_ = false;
};

// A clock for tests: time stands still until advanced; sleeping advances it at once.
// Local time is UTC shifted by a fixed offset (default +07:00, Bangkok).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant start, std::chrono::minutes utc_offset = std::chrono::hours(7));
  Instant now() const override;
  LocalDateTime local_now() const override;
  SteadyInstant steady() const override;
  void sleep_for(std::chrono::milliseconds duration) const override;

  void advance(std::chrono::milliseconds duration);
  void set(Instant instant);

 private:
  mutable std::mutex mutex_;  // guards now_ and steady_
  mutable Instant now_;
  mutable SteadyInstant steady_;
  std::chrono::minutes utc_offset_;
};

}  // namespace nuvra
