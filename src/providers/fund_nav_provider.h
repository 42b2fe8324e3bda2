// Thai mutual-fund NAVs and dividend histories from the SEC, through the market-data
// proxy, and the walk over every fund profile (for the fund register).
//
// Contract:
// - get_latest_nav never throws and never blanks a NAV that was known: a failed fetch
//   serves the last good item of that (fund, class), flags it stale and keeps the reason
//   in last_nav_error ("rate limited (429) — using last known", "SEC HTTP {status}",
//   "network: {first 80 characters}"). A key that failed is left alone for 300 s.
// - Only an item whose `last_val` is a finite number above 0 counts as a NAV.
// - NAV and dividend calls start at least 0.35 s apart across all threads.
// - Safe under the price pool's 8 threads plus request threads; no lock spans a fetch.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "context/app.h"
#include "core/json.h"
#include "providers/provider_support.h"

namespace nuvra {

// A failure of the profile walk that must reach its caller (network, bad JSON).
class ProfileWalkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a profile walk ended: `reached_end` is false when a page failed or the visitor
// stopped it, so the caller can tell a whole register from part of one.
struct ProfileWalk {
  int pages = 0;
  bool reached_end = false;
};

class FundNavProvider {
 public:
  explicit FundNavProvider(App& app);

  // The newest NAV item within the last `lookback_days` (it carries `nav_date` and
  // `last_val`), or nullopt.
  std::optional<Json> get_latest_nav(const std::string& proj_id, const std::optional<std::string>& fund_class_name = {},
                                     int lookback_days = 30);
  std::optional<std::string> last_nav_error(const std::string& proj_id,
                                            const std::optional<std::string>& fund_class_name = {}) const;
  bool nav_is_stale(const std::string& proj_id, const std::optional<std::string>& fund_class_name = {}) const;

  // The dividend items of a fund (possibly empty). Never throws.
  Json get_dividend_history(const std::string& proj_id, int limit = 50);
  // The same, but a failed fetch throws (with its reason) instead of serving the last-known
  // list, for callers that must not take a failure for "no dividends".
  Json fetch_dividend_history(const std::string& proj_id, int limit = 50);

  // Calls `visit` with every fund profile item, page by page, until the last page, a
  // non-200 page, `max_pages`, or `visit` returning false. Throws ProfileWalkError on a
  // network failure or a body that is not JSON. No throttle: the walk runs alone.
  ProfileWalk iter_all_profiles(const std::function<bool(const Json& item)>& visit, int max_pages = 250);

  // The NAV value of an item: `last_val` when it is a finite number above 0.
  static std::optional<double> nav_value(const Json& item);

 private:
  using FundKey = std::pair<std::string, std::string>;  // (proj_id, class or "")
  using NavCacheKey = std::tuple<std::string, std::string, int>;
  static FundKey key_of(const std::string& proj_id, const std::optional<std::string>& fund_class_name);

  std::optional<Json> serve_last_known(const FundKey& key);
  void record_failure(const FundKey& key, const std::string& error);
  void clear_failure(const FundKey& key);

  App& app_;
  Throttle throttle_;
  TtlCache<NavCacheKey, Json> nav_cache_;
  SharedMap<FundKey, Json> last_known_nav_;
  SharedMap<FundKey, std::string> last_error_;
  SharedMap<FundKey, bool> stale_;
  SharedMap<FundKey, SteadyInstant> cool_down_until_;
  TtlCache<std::pair<std::string, int>, Json> dividend_cache_;
  SharedMap<std::string, Json> last_known_dividends_;
};

}  // namespace nuvra
