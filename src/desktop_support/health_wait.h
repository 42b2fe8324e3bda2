// Waiting for the local server to answer its liveness probe before the window loads the
// page: GET /api/health on 127.0.0.1:port until a 200 arrives or the overall limit passes,
// each probe with its own time-out and a pause after each failed one.
#pragma once

#include <atomic>
#include <chrono>

namespace nuvra {

struct HealthWaitTimings {
  std::chrono::milliseconds overall{30000};
  std::chrono::milliseconds probe_timeout{1000};
  std::chrono::milliseconds pause{300};
};

// One probe: whether GET /api/health answered 200 within `timeout`.
bool probe_health(int port, std::chrono::milliseconds timeout);

// True once a probe succeeds; false when the overall limit passes or `cancelled` becomes
// true (checked between probes and during pauses).
bool wait_for_health(int port, HealthWaitTimings timings = {}, const std::atomic<bool>* cancelled = nullptr);

}  // namespace nuvra
