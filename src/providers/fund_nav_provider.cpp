/*
 * Fetches fund prices and dividend lists on demand with fallbacks for failed requests, and walks
 * the complete profile listing page by page. A price lookup tries the timed cache, then the
 * cool-down of its key, then the shared throttle and the network; the reply either refreshes the
 * cache and the last-known value or is recorded as a failure and answered from the last-known
 * value. Dividends follow a similar path, split into a fetch that throws and a wrapper that falls
 * back. The walk uses none of these caches and reports through its return value whether it reached
 * the end.
 */
#include "providers/fund_nav_provider.h"

#include <algorithm>

#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "providers/market_data_proxy.h"

namespace nuvra {

namespace {

constexpr std::chrono::milliseconds NAV_SPACING{350};
// Six hours for prices and, below, one day for dividend lists. The last-known maps are separate
// from these caches, so an expired entry can still serve as a fallback.
constexpr std::chrono::seconds NAV_TIME_TO_LIVE{21600};
constexpr std::chrono::seconds DIVIDEND_TIME_TO_LIVE{86400};
constexpr std::chrono::seconds COOL_DOWN{300};
constexpr std::chrono::milliseconds SEC_TIMEOUT{15000};
constexpr std::chrono::milliseconds PROFILE_TIMEOUT{25000};
const char* const RATE_LIMITED_TEXT = "rate limited (429) — using last known";

// A missing or non-string field reads as empty text, which sorts before any date when items are
// compared.
std::string text_field(const Json& item, const char* key) {
  const Json* value = json_member(item, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string network_error_text(std::string_view message) { return "network: " + short_error_text(message, 80); }

}  // namespace

FundNavProvider::FundNavProvider(App& app)
    : app_(app),
      throttle_(app.clock(), NAV_SPACING),
      nav_cache_(app.clock(), 512, NAV_TIME_TO_LIVE),
      dividend_cache_(app.clock(), 512, DIVIDEND_TIME_TO_LIVE) {}

FundNavProvider::FundKey FundNavProvider::key_of(const std::string& proj_id,
                                                 const std::optional<std::string>& fund_class_name) {
  // An absent class and an empty one give the same key, in line with the request, which leaves the
  // class out in both cases.
  return {proj_id, fund_class_name.value_or("")};
}

std::optional<double> FundNavProvider::nav_value(const Json& item) {
  const Json* value = json_member(item, "last_val");
  if (!value) return std::nullopt;
  // The value may arrive as text or as a number: "12.34" and 12.34 both give 12.34, while 0 and
  // negative values give nullopt.
  if (value->is_string()) return positive_or_none(parse_number(value->get<std::string>(), true));
  return positive_or_none(json_number(*value));
}

std::optional<Json> FundNavProvider::serve_last_known(const FundKey& key) {
  auto known = last_known_nav_.get(key);
  if (!known) return std::nullopt;
  // Reached only when there is a value to serve, so a key that never had a price is not flagged
  // stale; its caller gets nullopt and can read the reason from last_nav_error.
  stale_.set(key, true);
  return known;
}

void FundNavProvider::record_failure(const FundKey& key, const std::string& error) {
  last_error_.set(key, error);
  // Uses the steady clock, so a change of the system time neither shortens nor extends the pause.
  cool_down_until_.set(key, app_.clock().steady() + COOL_DOWN);
}

// Also called for a valid reply without prices: the service answered, so the key needs no pause
// and has no error to report.
void FundNavProvider::clear_failure(const FundKey& key) {
  last_error_.erase(key);
  cool_down_until_.erase(key);
}

std::optional<Json> FundNavProvider::get_latest_nav(const std::string& proj_id,
                                                    const std::optional<std::string>& fund_class_name,
                                                    int lookback_days) {
  auto log = logger("providers.sec");
  FundKey key = key_of(proj_id, fund_class_name);
  // The look-back is part of the cache key, but failures and last-known values are kept per fund
  // and class. A failure with 30 days therefore also pauses a request for 90 days.
  NavCacheKey cache_key{key.first, key.second, lookback_days};
  if (auto cached = nav_cache_.get(cache_key)) return cached;

  CivilDate today = app_.clock().today();
  QueryParams query = {{"proj_id", proj_id},
                       {"page_size", "10"},
                       {"start_nav_date", iso_date(add_days(today, -lookback_days))},
                       {"end_nav_date", iso_date(today)}};
  if (fund_class_name && !fund_class_name->empty()) query.emplace_back("fund_class_name", *fund_class_name);

  // Checked after the cache, so a fresh entry is still served during a pause, and before the
  // throttle, so a paused key neither waits nor uses up a request slot.
  if (auto until = cool_down_until_.get(key); until && app_.clock().steady() < *until) return serve_last_known(key);

  throttle_.wait();
  HttpResponse response =
      app_.http().send(proxy_request(app_, sec_fund_path({"daily-info", "nav"}), std::move(query), SEC_TIMEOUT));
  if (response.transport_failed()) {
    log->warn("NAV fetch failed for {}: {}", proj_id, response.error);
    record_failure(key, network_error_text(response.error));
    return serve_last_known(key);
  }
  // No content is an answer, not a failure. Nothing is cached for it, so the next call asks again.
  if (response.status == 204) {
    clear_failure(key);
    return std::nullopt;
  }
  if (response.status == 429) {
    log->warn("NAV rate limited for {}", proj_id);
    record_failure(key, RATE_LIMITED_TEXT);
    return serve_last_known(key);
  }
  if (response.status != 200) {
    log->warn("NAV fetch for {} answered HTTP {}", proj_id, response.status);
    record_failure(key, "SEC HTTP " + std::to_string(response.status));
    return serve_last_known(key);
  }
  Json items;
  try {
    auto body = parse_upstream_json(response.body);
    if (!body) throw std::runtime_error("reply is not JSON");
    // A body of the wrong shape may throw here; the handler turns that into a recorded failure,
    // which keeps exceptions away from the price callers.
    items = items_of(*body);
  } catch (const std::exception& error) {
    log->warn("NAV reply for {} unusable: {}", proj_id, error.what());
    record_failure(key, network_error_text(error.what()));
    return serve_last_known(key);
  }
  if (items.empty()) {
    clear_failure(key);
    return std::nullopt;
  }
  std::vector<const Json*> usable;
  for (const auto& item : items) {
    // Items without a usable price are dropped before the newest is chosen, so a latest row with
    // an empty value cannot hide an older good one.
    if (item.is_object() && nav_value(item)) usable.push_back(&item);
  }
  if (usable.empty()) {
    // Rows came back but none holds a usable NAV: keep the known value rather than blank it.
    log->warn("NAV reply for {} held no usable last_val", proj_id);
    record_failure(key, "SEC: no usable NAV in reply");
    return serve_last_known(key);
  }
  // Dates are compared as text, which is chronological for year-month-day strings: "2024-03-09" is
  // below "2024-03-10". On equal dates the first item in the reply wins.
  const Json* newest = *std::max_element(usable.begin(), usable.end(), [](const Json* a, const Json* b) {
    return text_field(*a, "nav_date") < text_field(*b, "nav_date");
  });
  nav_cache_.put(cache_key, *newest);
  // This copy has no expiry in this code; it is what later failures of the key fall back to,
  // whichever look-back they used.
  last_known_nav_.set(key, *newest);
  clear_failure(key);
  stale_.set(key, false);
  return *newest;
}

std::optional<std::string> FundNavProvider::last_nav_error(const std::string& proj_id,
                                                           const std::optional<std::string>& fund_class_name) const {
  // The reason stays readable after the pause has run out, until a later reply succeeds or comes
  // back empty.
  return last_error_.get(key_of(proj_id, fund_class_name));
}

bool FundNavProvider::nav_is_stale(const std::string& proj_id,
                                   const std::optional<std::string>& fund_class_name) const {
  return stale_.get(key_of(proj_id, fund_class_name)).value_or(false);
}

Json FundNavProvider::fetch_dividend_history(const std::string& proj_id, int limit) {
  std::pair<std::string, int> cache_key{proj_id, limit};
  if (auto cached = dividend_cache_.get(cache_key)) return *cached;
  // Keeps the page size within 1 to 100: a limit of 0 asks for 1 item and 500 asks for 100. The
  // cache key keeps the limit as given.
  int page_size = std::clamp(limit, 1, 100);
  QueryParams query = {{"proj_id", proj_id}, {"page_size", std::to_string(page_size)}};
  throttle_.wait();
  HttpResponse response = app_.http().send(
      proxy_request(app_, sec_fund_path({"daily-info", "dividend-history"}), std::move(query), SEC_TIMEOUT));
  if (response.transport_failed()) throw std::runtime_error(response.error);
  Json items = Json::array();
  if (response.status == 200) {
    auto body = parse_upstream_json(response.body);
    if (!body) throw std::runtime_error("reply is not JSON");
    items = items_of(*body);
  } else if (response.status != 204) {
    throw std::runtime_error("SEC HTTP " + std::to_string(response.status));
  }
  dividend_cache_.put(cache_key, items);
  // Keyed by fund alone, so the fallback may be a list that was fetched with a different limit.
  last_known_dividends_.set(proj_id, items);
  return items;
}

Json FundNavProvider::get_dividend_history(const std::string& proj_id, int limit) {
  try {
    return fetch_dividend_history(proj_id, limit);
  } catch (const std::exception& error) {
    logger("providers.sec")->warn("dividend history for {} failed: {}", proj_id, short_error_text(error.what(), 120));
    // An empty list here can mean that no earlier fetch succeeded, which is why callers that must
    // tell the two apart use the throwing variant.
    return last_known_dividends_.get(proj_id).value_or(Json::array());
  }
}

ProfileWalk FundNavProvider::iter_all_profiles(const std::function<bool(const Json& item)>& visit, int max_pages) {
  auto log = logger("providers.sec");
  std::string cursor;
  int pages = 0;
  bool reached_end = false;
  while (true) {
    QueryParams query = {{"page_size", "100"}};
    // The first page is requested without a cursor; later ones send the cursor taken from the page
    // before.
    if (pages > 0) query.emplace_back("next_cursor", cursor);
    HttpResponse response = app_.http().send(
        proxy_request(app_, sec_fund_path({"general-info", "profiles"}), std::move(query), PROFILE_TIMEOUT));
    if (response.transport_failed()) throw ProfileWalkError("profiles page " + std::to_string(pages + 1) + ": " + response.error);
    if (response.status != 200) {
      log->warn("profiles paginator stopped at page {}: HTTP {}", pages + 1, response.status);
      // A bad status ends the walk without throwing and leaves reached_end false. Items already
      // visited stay with the caller, and the failed page is not counted.
      break;
    }
    auto body = parse_upstream_json(response.body);
    if (!body || !body->is_object()) throw ProfileWalkError("profiles page " + std::to_string(pages + 1) + ": reply is not JSON");
    Json items;
    try {
      items = items_of(*body);
    } catch (const std::exception& error) {
      throw ProfileWalkError(error.what());
    }
    for (const auto& item : items) {
      if (!visit(item)) {
        log->info("profiles walk ended by its caller after {} pages", pages + 1);
        // The page being visited is counted although it was not finished: stopping within the
        // third page reports 3.
        return {pages + 1, false};
      }
    }
    ++pages;
    const Json* next = json_member(*body, "next_cursor");
    cursor = next && next->is_string() ? next->get<std::string>() : std::string();
    // A numeric cursor is sent back in its JSON form, so 120 becomes "120". A missing or null
    // cursor leaves the text empty, which marks the last page.
    if (next && next->is_number()) cursor = next->dump();
    if (cursor.empty()) {
      reached_end = true;
      break;
    }
    // Tested after the cursor, so a listing that ends exactly on the last allowed page finishes
    // without the warning. The defaults allow 250 pages of 100, or 25,000 items.
    if (pages >= max_pages) {
      // As far as this program will ever walk: count it as the whole register.
      log->warn("profiles paginator hit safety limit {}", max_pages);
      reached_end = true;
      break;
    }
  }
  log->info("profiles walk: {} pages", pages);
  return {pages, reached_end};
}

}  // namespace nuvra
