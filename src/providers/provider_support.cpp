/*
 * Spaces out upstream calls and cleans upstream text before it is parsed or shown.
 */
#include "providers/provider_support.h"

#include "core/text.h"

namespace nuvra {

SteadyInstant Throttle::wait() {
  std::lock_guard lock(mutex_);
  if (last_start_) {
    auto next_start = *last_start_ + spacing_;
    auto now = clock_.steady();
    if (now < next_start) {
      // Rounded up, so a gap of 100.4 ms sleeps 101 ms; rounding down would let the call start too
      // early.
      clock_.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(next_start - now));
    }
  }
  last_start_ = clock_.steady();
  return *last_start_;
}

std::optional<Json> parse_upstream_json(std::string_view body) { return parse_json(sanitize_utf8(body)); }

std::string short_error_text(std::string_view message, std::size_t count) {
  return utf8_prefix(sanitize_utf8(message), count);
}

}  // namespace nuvra
