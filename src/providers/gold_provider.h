// The Thai Gold Traders Association's announced prices (THB per baht-weight) from a
// public JSON feed, with two fallbacks: the last good prices (memory, then gold_last.json
// in the active data folder) and an estimate from the world gold price.
//
// Contract: thai_gold_prices never throws. A fresh answer is kept 900 s; a fallback is
// flagged by gold_is_stale and last_error says why the latest attempt failed. Only a
// `bar_buy` that is a finite number above 0 counts as a price. gold_last.json is
// rewritten whole under a lock, through a .tmp file. Safe from any number of threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "context/app.h"
#include "core/json.h"
#include "providers/quote_provider.h"

namespace nuvra {

class GoldProvider {
 public:
  explicit GoldProvider(App& app);

  // {bar_buy, bar_sell, ornament_buy, ornament_sell, updated}, or nullopt.
  std::optional<Json> thai_gold_prices();
  // `ornament_buy` for "ornament", else `bar_buy`; nullopt when no price is available.
  std::optional<double> thai_gold_buy_baht(const std::string& kind = "bar");
  std::optional<std::string> last_error() const;
  bool gold_is_stale() const;

 private:
  enum class FetchOutcome { fetched, non_positive, failed };
  FetchOutcome fetch_once(Json& prices, std::string& error);
  std::optional<Json> world_estimate();
  void load_last_good_from_disk();
  void save_last_good(const Json& prices);
  void set_status(std::optional<std::string> error, bool stale);

  App& app_;
  QuoteProvider& quotes_;  // the world-gold estimate; created first, destroyed after
  mutable std::mutex mutex_;  // guards the state below (never held across a fetch)
  std::optional<Json> cached_;
  SteadyInstant cached_at_{};
  std::optional<Json> last_good_;
  std::optional<std::string> last_error_;
  bool stale_ = false;
  std::mutex file_mutex_;  // serialises reads and rewrites of gold_last.json
};

}  // namespace nuvra
