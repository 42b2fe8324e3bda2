// Conversion of every currency to Thai baht.
//
// FxRateCache (an App service) is the process-wide rate cache: currency -> THB per unit,
// live rates only (finite and above 0), never cleared, overwritten by fresher rates, kept
// in the order the currencies were first seen. It is what the summary publishes as
// `fx_rates`. A currency without a live rate converts at its fallback rate (USD 33.0, ...;
// 1.0 for an unlisted currency), which is never cached, so the next conversion tries the
// live rate again.
//
// A live look-up that fails is not tried again for FAILED_LOOKUP_PAUSE (60 s) unless the
// caller insists (a recompute the user asked for with fresh=true): meanwhile the currency
// converts at its last good rate, else its fallback, and a recompute after a write spends
// nothing on throttled calls that would fail again.
//
// CurrencyConversion memoises fx_to_thb per currency for one recompute: the same answers
// with one look-up per currency instead of one per holding (a failing live rate costs a
// throttled upstream call each time). A currency the recompute's warm-up already asked for
// is not asked again: it takes the cached rate, else its fallback. Thread-safe, like the cache.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "context/app.h"
#include "core/json.h"

namespace nuvra {

// The currencies refreshed at the start of every recompute, in this order.
const std::vector<std::string>& warm_currencies();
// The fallback THB rate of a currency (1.0 for one outside the table).
double fallback_rate_to_thb(const std::string& currency);

class FxRateCache {
 public:
  static constexpr std::chrono::seconds FAILED_LOOKUP_PAUSE{60};

  explicit FxRateCache(App& app);

  enum class Failed { paused, retry };  // whether a look-up that failed lately is tried again

  // THB per unit: 1.0 for THB, the cached live rate, a fresh live rate, else the fallback.
  double fx_to_thb(const std::string& currency, Failed failed = Failed::paused);
  // The same answer without asking upstream: 1.0 for THB, the cached rate, else the fallback.
  double known_rate_to_thb(const std::string& currency) const;
  // Asks for every warm currency in order; only a positive answer replaces a cached rate.
  void refresh_fx(Failed failed = Failed::paused);
  // The live rates known, as a JSON object in first-seen order.
  Json rates_json() const;
  std::optional<double> cached_rate(const std::string& currency) const;

 private:
  std::optional<double> fetch_live(const std::string& currency, Failed failed);
  void store(const std::string& currency, double rate);

  App& app_;
  mutable std::mutex mutex_;  // guards rates_ and failed_until_ (never held across a fetch)
  std::vector<std::pair<std::string, double>> rates_;
  std::map<std::string, SteadyInstant> failed_until_;  // currency -> no live look-up before then
};

class CurrencyConversion {
 public:
  explicit CurrencyConversion(FxRateCache& cache, FxRateCache::Failed failed = FxRateCache::Failed::paused)
      : cache_(cache), failed_(failed) {}

  double to_thb(const std::string& currency);
  // Currencies asked for upstream earlier in this recompute (the warm-up).
  void count_as_asked(const std::vector<std::string>& currencies);
  // Converts these currencies at these rates (those of an earlier recompute whose views
  // are kept beside the ones converted now).
  void use_rates(const std::map<std::string, double>& rates);
  // Every rate used so far, currency -> THB per unit (fallbacks included).
  std::map<std::string, double> used_rates() const;

 private:
  FxRateCache& cache_;
  FxRateCache::Failed failed_;
  mutable std::mutex mutex_;  // guards used_
  std::map<std::string, double> used_;
  std::set<std::string> asked_;
};

}  // namespace nuvra
