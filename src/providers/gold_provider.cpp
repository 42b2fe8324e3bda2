/*
 * Answers with a Thai gold price from the best source that responds: a fresh cached copy, the feed
 * (tried up to twice), the last good prices, then a world-gold estimate. Good feed prices go into
 * the cache, the last-good copy and the file, while an estimate goes into the cache alone. The
 * mutex for in-memory state and the one for the file are never held together, and neither is held
 * during a network call. The error text and stale flag describe the outcome of the latest refresh,
 * so read them after asking for prices.
 */
#include "providers/gold_provider.h"

#include <cctype>

#include "core/files.h"
#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "net/http_client.h"
#include "providers/provider_support.h"
#include "providers/quote_provider.h"

namespace nuvra {

namespace {

constexpr std::chrono::seconds FRESH_FOR{900};
constexpr std::chrono::seconds ESTIMATE_AGE{600};  // an estimate is served for the remaining 300 s
constexpr std::chrono::milliseconds FEED_TIMEOUT{8000};
constexpr std::chrono::milliseconds RETRY_PAUSE{800};
const char* const GOLD_FILE = "gold_last.json";

// A feed price: a number, or text such as "41,250.00"; nullopt when unreadable.
std::optional<double> feed_price(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return json_number(*value);
  if (!value->is_string()) return std::nullopt;
  std::string digits;
  for (char c : value->get<std::string>()) {
    // Thousands separators and spaces are dropped before parsing, so "41,250.00" is parsed as
    // "41250.00".
    if (c != ',' && !std::isspace(static_cast<unsigned char>(c))) digits += c;
  }
  return parse_number(digits);
}

Json price_or_null(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

// The reference points into `object`, so the parsed body has to outlive every member taken from
// it. The throw is caught in fetch_once and becomes its error text.
const Json& member_or_throw(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  if (!value) throw std::runtime_error(std::string("gold feed reply lacks ") + key);
  return *value;
}

// `update_time`, or `date` when the update time is absent or empty; trimmed.
std::string update_text(const Json& reply) {
  for (const char* key : {"update_time", "date"}) {
    const Json* value = json_member(reply, key);
    if (value && value->is_string() && !value->get<std::string>().empty()) {
      return trim(sanitize_utf8(value->get<std::string>()));
    }
  }
  return "";
}

bool has_positive_bar_buy(const Json& prices) {
  const Json* value = json_member(prices, "bar_buy");
  return value && positive_or_none(json_number(*value)).has_value();
}

// When the active folder can't be determined, the configured data folder is used, so reads and
// writes still have a path.
fs::path gold_file_path(App& app) {
  try {
    return app.current_data_dir() / GOLD_FILE;
  } catch (const std::exception&) {
    return app.config().data_dir / GOLD_FILE;
  }
}

}  // namespace

GoldProvider::GoldProvider(App& app) : app_(app), quotes_(app.service<QuoteProvider>()) {}

GoldProvider::FetchOutcome GoldProvider::fetch_once(Json& prices, std::string& error) {
  HttpRequest request;
  request.url = url_path(app_.config().thai_gold_feed_url, {"thai-gold-api", "latest"});
  request.headers = {{"Accept", "application/json"}};
  request.timeout = FEED_TIMEOUT;
  request.max_response_bytes = 1024 * 1024;
  request.service = "gold-feed";
  try {
    HttpResponse response = app_.http().send(request);
    // Each throw in this block lands in the catch below, which shortens the message and reports
    // `failed`, the one outcome that is tried again.
    if (response.transport_failed()) throw std::runtime_error(response.error);
    if (response.status != 200) throw std::runtime_error("gold feed HTTP " + std::to_string(response.status));
    auto body = parse_upstream_json(response.body);
    if (!body || !body->is_object()) throw std::runtime_error("gold feed reply is not JSON");
    const Json& reply = member_or_throw(*body, "response");
    const Json& price = member_or_throw(reply, "price");
    const Json& bar = member_or_throw(price, "gold_bar");
    const Json& ornament = member_or_throw(price, "gold");
    std::string updated = update_text(reply);
    prices = Json{{"bar_buy", price_or_null(feed_price(json_member(bar, "buy")))},
                  {"bar_sell", price_or_null(feed_price(json_member(bar, "sell")))},
                  {"ornament_buy", price_or_null(feed_price(json_member(ornament, "buy")))},
                  {"ornament_sell", price_or_null(feed_price(json_member(ornament, "sell")))},
                  {"updated", updated}};
  } catch (const std::exception& failure) {
    error = short_error_text(failure.what(), 120);
    return FetchOutcome::failed;
  }
  // Only the bar buying price decides success. The other three may be null in a reply that still
  // counts as fetched.
  if (!has_positive_bar_buy(prices)) {
    error = "non-positive price";
    return FetchOutcome::non_positive;
  }
  return FetchOutcome::fetched;
}

void GoldProvider::load_last_good_from_disk() {
  std::optional<Json> loaded;
  {
    std::lock_guard file_lock(file_mutex_);
    auto text = read_file(gold_file_path(app_));
    if (!text) return;
    loaded = parse_json(*text);
  }
  // The file has to pass the same bar_buy test as a feed reply, so a damaged or empty file leaves
  // the last good prices unset.
  if (!loaded || !loaded->is_object() || !has_positive_bar_buy(*loaded)) return;
  std::lock_guard lock(mutex_);
  // The file was read without mutex_, so another thread may have stored newer feed prices
  // meanwhile. Those must not be replaced by the older file.
  if (!last_good_) last_good_ = std::move(*loaded);
}

// A failed write is only logged: the prices are already in memory and the caller still gets them.
void GoldProvider::save_last_good(const Json& prices) {
  std::lock_guard file_lock(file_mutex_);
  try {
    write_file_atomic(gold_file_path(app_), dump_json(prices));
  } catch (const std::exception& error) {
    logger("providers.gold")->warn("could not write {}: {}", GOLD_FILE, error.what());
  }
}

// Takes no lock itself; the caller must already hold mutex_, which is not recursive.
void GoldProvider::set_status(std::optional<std::string> error, bool stale) {
  last_error_ = std::move(error);
  stale_ = stale;
}

// Derives all four prices from one figure: 40000 gives bar 40000 / 40800 and ornament 38400 /
// 42000 (buy / sell).
std::optional<Json> GoldProvider::world_estimate() {
  try {
    auto estimate = quotes_.thai_gold_baht_proxy();
    if (!estimate || !is_positive_finite(*estimate)) return std::nullopt;
    double price = *estimate;
    return Json{{"bar_buy", round_to(price, 2)},
                {"bar_sell", round_to(price * 1.02, 2)},
                {"ornament_buy", round_to(price * 0.96, 2)},
                {"ornament_sell", round_to(price * 1.05, 2)},
                {"updated", "≈ ประมาณจากราคาทองโลก (สำรอง)"}};
  } catch (const std::exception& error) {
    logger("providers.gold")->warn("world gold estimate failed: {}", short_error_text(error.what(), 120));
    return std::nullopt;
  }
}

std::optional<Json> GoldProvider::thai_gold_prices() {
  bool need_disk = false;
  {
    std::lock_guard lock(mutex_);
    if (cached_ && app_.clock().steady() - cached_at_ < FRESH_FOR) return cached_;
    // Only noted here, so that the file is read after mutex_ is released.
    need_disk = !last_good_;
  }
  if (need_disk) load_last_good_from_disk();

  std::string error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Json prices;
    FetchOutcome outcome = fetch_once(prices, error);
    if (outcome == FetchOutcome::fetched) {
      {
        std::lock_guard lock(mutex_);
        cached_ = prices;
        cached_at_ = app_.clock().steady();
        last_good_ = prices;
        set_status(std::nullopt, false);
      }
      save_last_good(prices);
      return prices;
    }
    // A reply that was read but holds no usable price ends the loop at once, without the pause or
    // a second request.
    if (outcome == FetchOutcome::non_positive) break;
    if (attempt == 0) {
      app_.clock().sleep_for(RETRY_PAUSE);
    } else {
      logger("providers.gold")->warn("gold feed failed: {}", error);
    }
  }

  {
    std::lock_guard lock(mutex_);
    last_error_ = error;
    // cached_ is left alone here, so the next call asks the feed again instead of serving these
    // old prices for 900 s.
    if (last_good_) {
      stale_ = true;
      return last_good_;
    }
  }
  auto estimate = world_estimate();
  if (!estimate) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The estimate is kept out of last_good_ and the file, so a later failure can't pass it off as
  // an announced price.
  cached_ = estimate;
  cached_at_ = app_.clock().steady() - ESTIMATE_AGE;
  set_status("ใช้ราคาประมาณจากตลาดโลก (สมาคมค้าทองตอบไม่ได้)", true);
  return estimate;
}

// Goes through the full lookup, so it can fetch and pause like thai_gold_prices. A null or
// non-positive price for the chosen kind gives nullopt, even if the other kind has one.
std::optional<double> GoldProvider::thai_gold_buy_baht(const std::string& kind) {
  auto prices = thai_gold_prices();
  if (!prices) return std::nullopt;
  const Json* value = json_member(*prices, kind == "ornament" ? "ornament_buy" : "bar_buy");
  return value ? positive_or_none(json_number(*value)) : std::nullopt;
}

std::optional<std::string> GoldProvider::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

bool GoldProvider::gold_is_stale() const {
  std::lock_guard lock(mutex_);
  return stale_;
}

}  // namespace nuvra
