// Last prices of listed equities, crypto coins, exchange rates and world gold from Yahoo
// Finance, and the world-gold estimate of the Thai gold price.
//
// Contract:
// - get_price never throws and never blanks a price that was known: a failed fetch serves
//   the ticker's last good price flagged stale, with the reason in last_price_error
//   ("rate limited (429)", "Yahoo: {first 80 characters}", "empty response"). Failures
//   are not cached, so the next call retries.
// - A price counts only when it is a finite number above 0.
// - Cache misses start at least 0.25 s apart across all threads; hits cost no call.
// - Safe under the price pool's 8 threads plus request threads; no lock spans a fetch.
#pragma once

#include <optional>
#include <string>

#include "context/app.h"
#include "core/json.h"
#include "providers/provider_support.h"
#include "providers/yahoo_client.h"

namespace nuvra {

// One baht-weight of gold (15.244 g) in troy ounces.
inline constexpr double BAHT_WEIGHT_TROY_OUNCES = 0.4902;

class QuoteProvider {
 public:
  explicit QuoteProvider(App& app);

  std::optional<double> get_price(const std::string& ticker);
  // THB (or other quote currency) per unit: get_price on the pair ticker.
  std::optional<double> get_fx(const std::string& pair = "USDTHB=X") { return get_price(pair); }
  std::optional<std::string> last_price_error(const std::string& ticker) const;
  bool price_is_stale(const std::string& ticker) const;

  // "GC=F" × 0.4902 × "USDTHB=X": THB per baht-weight, or nullopt.
  std::optional<double> thai_gold_baht_proxy();
  // [{date, price_thb}] oldest first, at most `days` rows; empty on any failure.
  Json thai_gold_baht_history(int days = 90);

 private:
  std::optional<double> serve_last_known(const std::string& ticker);

  App& app_;
  YahooClient& yahoo_;  // created before this provider, so destroyed after it
  Throttle throttle_;
  TtlCache<std::string, double> cache_;
  SharedMap<std::string, double> last_known_;
  SharedMap<std::string, std::string> last_error_;
  SharedMap<std::string, bool> stale_;
};

// Ticker search for the "add holding" form and the home screen's index strip.
class MarketLookups {
 public:
  explicit MarketLookups(App& app);

  // [{symbol, name, exchange, type, market}] in Yahoo's order; empty on failure.
  Json search(const std::string& query, int limit = 12, bool crypto = false);
  // [{symbol, name, price, change_pct}] for the 13 index tickers that answered; the last
  // good list when none did.
  Json get_indices();

 private:
  std::optional<Json> index_entry(const std::string& ticker, const std::string& label);

  App& app_;
  YahooClient& yahoo_;
  std::mutex indices_mutex_;  // guards the three below (never held across a fetch)
  std::optional<Json> indices_;
  SteadyInstant indices_built_{};
  Json last_good_indices_ = Json::array();
};

}  // namespace nuvra
