/*
 * Polls the health endpoint from the calling thread, blocking it until success, time-out or
 * cancellation. wait_for_health repeats probe_health and reads the optional flag through
 * is_cancelled, so another thread can end the wait by setting it.
 */
#include "desktop_support/health_wait.h"

#include <httplib.h>

#include <thread>

#include "desktop_support/port_choice.h"

namespace nuvra {

namespace {

bool is_cancelled(const std::atomic<bool>* cancelled) { return cancelled && cancelled->load(); }

// Splits a duration into the whole seconds and remainder that httplib's time-out setters take:
// 1500 ms becomes 1 and 500000.
std::pair<time_t, time_t> seconds_and_microseconds(std::chrono::milliseconds duration) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  auto micro = std::chrono::duration_cast<std::chrono::microseconds>(duration - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<time_t>(micro.count())};
}

}  // namespace

bool probe_health(int port, std::chrono::milliseconds timeout) {
  if (port <= 0) return false;
  httplib::Client client(LOOPBACK_HOST, port);
  auto [seconds, microseconds] = seconds_and_microseconds(timeout);
  client.set_connection_timeout(seconds, microseconds);
  client.set_read_timeout(seconds, microseconds);
  client.set_write_timeout(seconds, microseconds);
  client.set_keep_alive(false);
  auto result = client.Get("/api/health");
  // The result is empty when no response came, so it is tested before the status is read.
  return result && result->status == 200;
}

bool wait_for_health(int port, HealthWaitTimings timings, const std::atomic<bool>* cancelled) {
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + timings.overall;
  while (Steady::now() < deadline && !is_cancelled(cancelled)) {
    if (probe_health(port, timings.probe_timeout)) return true;
    // The pause is slept in small steps so a closing window does not wait for it.
    const auto resume = std::min(Steady::now() + timings.pause, deadline);
    while (Steady::now() < resume && !is_cancelled(cancelled)) {
      // Sleeps at most 50 ms, less for the last step; if the time has just passed, the negative
      // duration returns at once.
      std::this_thread::sleep_for(std::min<Steady::duration>(std::chrono::milliseconds(50), resume - Steady::now()));
    }
  }
  return false;
}

}  // namespace nuvra
