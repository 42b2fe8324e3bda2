/*
 * Supplies rates from a currency to THB from three sources in turn: the cache, a live quote and a
 * fixed table. FxRateCache keeps fetched rates and, per currency, the time until which a failed
 * lookup is not repeated. CurrencyConversion sits on top and pins the first rate it uses for a
 * currency, so later conversions through the same object agree even if the cache is refreshed
 * meanwhile. Each class guards its state with its own mutex and releases it before a quote is
 * fetched.
 */
#include "valuation/fx_rates.h"

#include "core/numbers.h"
#include "providers/quote_provider.h"

namespace nuvra {

const std::vector<std::string>& warm_currencies() {
  static const std::vector<std::string> currencies = {"USD", "EUR", "GBP", "JPY", "CNY", "HKD", "SGD", "AUD"};
  return currencies;
}

double fallback_rate_to_thb(const std::string& currency) {
  static const std::map<std::string, double> fallbacks = {
      {"USD", 33.0}, {"EUR", 36.0}, {"GBP", 42.0}, {"JPY", 0.23},
      {"CNY", 4.6},  {"HKD", 4.3},  {"SGD", 25.5}, {"AUD", 22.0},
  };
  auto found = fallbacks.find(currency);
  // A currency missing from the table converts at 1.0, so its amount is counted unchanged as THB.
  return found == fallbacks.end() ? 1.0 : found->second;
}

FxRateCache::FxRateCache(App& app) : app_(app) {}

std::optional<double> FxRateCache::fetch_live(const std::string& currency, Failed failed) {
  {
    std::lock_guard lock(mutex_);
    auto paused = failed_until_.find(currency);
    if (paused != failed_until_.end()) {
      // Only Failed::paused respects a running pause. Otherwise the entry is erased and the lookup
      // goes ahead; a new failure sets a fresh pause.
      if (failed == Failed::paused && app_.clock().steady() < paused->second) return std::nullopt;
      failed_until_.erase(paused);
    }
  }
  auto& quotes = app_.service<QuoteProvider>();
  std::string ticker = currency + "THB=X";
  auto rate = positive_or_none(quotes.get_price(ticker));
  // A failed fetch may still answer with the last good rate, flagged stale: it counts as failed.
  if (!rate || quotes.price_is_stale(ticker)) {
    std::lock_guard lock(mutex_);
    failed_until_[currency] = app_.clock().steady() + FAILED_LOOKUP_PAUSE;
  }
  return rate;
}

void FxRateCache::store(const std::string& currency, double rate) {
  std::lock_guard lock(mutex_);
  // Replacing in place keeps one entry per currency, which cached_rate() relies on because it
  // returns the first match.
  for (auto& [code, value] : rates_) {
    if (code == currency) {
      value = rate;
      return;
    }
  }
  rates_.emplace_back(currency, rate);
}

std::optional<double> FxRateCache::cached_rate(const std::string& currency) const {
  std::lock_guard lock(mutex_);
  for (const auto& [code, value] : rates_) {
    if (code == currency) return value;
  }
  return std::nullopt;
}

double FxRateCache::fx_to_thb(const std::string& currency, Failed failed) {
  if (currency == "THB") return 1.0;
  // A cached rate is returned whatever its age; refresh_fx() is what replaces it.
  if (auto cached = cached_rate(currency)) return *cached;
  if (auto live = fetch_live(currency, failed)) {
    store(currency, *live);
    return *live;
  }
  // The fallback is not stored, so a later call can still obtain a live rate.
  return fallback_rate_to_thb(currency);
}

double FxRateCache::known_rate_to_thb(const std::string& currency) const {
  if (currency == "THB") return 1.0;
  return cached_rate(currency).value_or(fallback_rate_to_thb(currency));
}

void FxRateCache::refresh_fx(Failed failed) {
  for (const auto& currency : warm_currencies()) {
    // Checked before each currency, so a stop request waits for no more than the lookup in
    // progress. A currency without a live answer keeps its cached rate.
    if (app_.stop_requested()) return;
    if (auto live = fetch_live(currency, failed)) store(currency, *live);
  }
}

Json FxRateCache::rates_json() const {
  std::lock_guard lock(mutex_);
  Json rates = Json::object();
  for (const auto& [code, value] : rates_) rates[code] = value;
  return rates;
}

void CurrencyConversion::count_as_asked(const std::vector<std::string>& currencies) {
  std::lock_guard lock(mutex_);
  asked_.insert(currencies.begin(), currencies.end());
}

void CurrencyConversion::use_rates(const std::map<std::string, double>& rates) {
  std::lock_guard lock(mutex_);
  // Overwrites rates already pinned, unlike to_thb(), which keeps the first.
  for (const auto& [currency, rate] : rates) used_[currency] = rate;
}

double CurrencyConversion::to_thb(const std::string& currency) {
  bool asked = false;
  {
    std::lock_guard lock(mutex_);
    auto found = used_.find(currency);
    if (found != used_.end()) return found->second;
    asked = asked_.count(currency) > 0;
  }
  // Outside the lock: it may fetch.
  double rate = asked ? cache_.known_rate_to_thb(currency) : cache_.fx_to_thb(currency, failed_);
  std::lock_guard lock(mutex_);
  // If another thread pinned a rate in the meantime, emplace keeps that one and both callers
  // return the same value.
  return used_.emplace(currency, rate).first->second;
}

std::map<std::string, double> CurrencyConversion::used_rates() const {
  std::lock_guard lock(mutex_);
  return used_;
}

}  // namespace nuvra
