/*
 * Finds a currency's rate for a date by trying that day and then earlier ones, stopping at the
 * first rate found. For each day the cache table is asked first; on a miss the whole day is
 * fetched, its usable rows are stored and the wanted one is picked out. All days share one
 * deadline, set at the start. Failures show up as nullopt or an exception, and both only move the
 * search one day back.
 */
#include "providers/bot_rate_provider.h"

#include <algorithm>

#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "providers/market_data_proxy.h"

namespace nuvra {

namespace {

constexpr std::chrono::milliseconds BOT_SPACING{400};
// An upper limit only: with 20 s of the 30 s look-back used, the next request gets min(25 s, 10 s)
// = 10 s.
constexpr std::chrono::milliseconds BOT_TIMEOUT{25000};
constexpr std::chrono::milliseconds LOOK_BACK_DEADLINE{30000};
// Counts the days before the asked one, so up to five dates are tried. A Monday reaches back to
// Thursday, past a weekend without rates.
constexpr int LOOK_BACK_DAYS = 4;

// A mid rate as the BOT sends it: a number or numeric text; nullopt for null, "" or junk.
std::optional<double> mid_rate_of(const Json& row) {
  const Json* value = json_member(row, "mid_rate");
  if (!value) return std::nullopt;
  if (value->is_string()) return positive_or_none(parse_number(trim(value->get<std::string>()), true));
  return positive_or_none(json_number(*value));
}

std::optional<double> cached_rate(Session& session, const std::string& day, const std::string& currency) {
  auto statement = session.prepare("SELECT mid_rate FROM bot_fx_rate_cache WHERE rate_date = ? AND currency = ?");
  statement.bind(1, day).bind(2, currency);
  if (!statement.step()) return std::nullopt;
  return positive_or_none(statement.opt_double("mid_rate"));
}

}  // namespace

BotRateProvider::BotRateProvider(App& app)
    : app_(app), throttle_(app.clock(), BOT_SPACING), deadline_ms_(LOOK_BACK_DEADLINE.count()) {}

std::optional<double> BotRateProvider::get_rate(Session& session, const std::string& currency, CivilDate date) {
  std::string code = to_upper_ascii(trim(currency));
  // The steady clock keeps a change of the wall clock from moving the deadline. The setting is
  // read once, so a new value applies from the next look-back.
  SteadyInstant deadline = app_.clock().steady() + std::chrono::milliseconds(deadline_ms_.load());
  for (int back = 0; back <= LOOK_BACK_DAYS; ++back) {
    try {
      if (auto rate = rate_for_day(session, code, add_days(date, -back), deadline)) return rate;
    } catch (const std::exception& error) {
      logger("providers.bot")->warn("BOT rate {} {}: {}", code, iso_date(add_days(date, -back)),
                                    short_error_text(error.what(), 120));
    }
  }
  return std::nullopt;
}

std::optional<double> BotRateProvider::rate_for_day(Session& session, const std::string& currency, CivilDate day,
                                                    SteadyInstant deadline) {
  std::string day_text = iso_date(day);
  if (auto rate = cached_rate(session, day_text, currency)) return rate;
  auto rows = fetch_day(day, deadline);
  // A failed fetch stores nothing, so a later call asks for this day again.
  if (!rows) return std::nullopt;

  std::optional<double> wanted;
  std::vector<std::pair<std::string, double>> found;
  for (const auto& row : *rows) {
    const Json* id = json_member(row, "currency_id");
    if (!id || !id->is_string() || id->get<std::string>().empty()) continue;
    auto rate = mid_rate_of(row);
    if (!rate) continue;  // a zero, empty or unreadable rate would poison the day for good
    std::string row_currency = sanitize_utf8(trim(id->get<std::string>()));
    if (row_currency == currency) wanted = rate;
    found.emplace_back(row_currency, *rate);
  }
  // Kept as a lambda so the same inserts can run in either branch below: inside an open
  // transaction they are kept or rolled back with the caller's other work, otherwise they go
  // through session.write.
  auto store = [&] {
    auto insert = session.prepare(
        "INSERT INTO bot_fx_rate_cache (rate_date, currency, mid_rate, fetched_at) "
        "SELECT ?, ?, ?, ? WHERE NOT EXISTS "
        "(SELECT 1 FROM bot_fx_rate_cache WHERE rate_date = ? AND currency = ?)");
    std::string now = db_timestamp(app_.clock().now());
    for (const auto& [row_currency, rate] : found) {
      // Day and currency are bound twice, for the inserted values and for the NOT EXISTS test that
      // leaves an already stored rate alone. The reset makes the statement ready for the next row.
      insert.bind(1, day_text).bind(2, row_currency).bind(3, rate).bind(4, now).bind(5, day_text).bind(6, row_currency);
      insert.run();
      insert.reset();
    }
  };
  if (!found.empty()) {
    if (session.in_transaction()) {
      store();
    } else {
      session.write(store);
    }
  }
  // Still nullopt when the day has rates but not this currency; the other rates are stored all the
  // same.
  return wanted;
}

std::optional<Json> BotRateProvider::fetch_day(CivilDate day, SteadyInstant deadline) {
  auto log = logger("providers.bot");
  std::string day_text = iso_date(day);
  auto time_left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - app_.clock().steady());
  };
  // Tested before the throttle, so an expired look-back neither waits nor sends; tested again
  // after it, because the wait itself uses up time.
  if (time_left().count() <= 0) return std::nullopt;
  throttle_.wait();
  auto remaining = time_left();
  if (remaining.count() <= 0) {
    log->warn("BOT rates for {}: look-back deadline passed", day_text);
    return std::nullopt;
  }
  HttpRequest request = proxy_request(app_, {"bot", "Stat-ExchangeRate", "v2", "DAILY_AVG_EXG_RATE"},
                                      {{"start_period", day_text}, {"end_period", day_text}},
                                      std::min(BOT_TIMEOUT, remaining), true);
  HttpResponse response = app_.http().send(request);
  if (response.transport_failed()) {
    log->warn("BOT rates for {}: network: {}", day_text, short_error_text(response.error, 120));
    return std::nullopt;
  }
  if (response.status == 401 || response.status == 403) {
    log->warn("BOT rates for {}: the upstream refused the relay (HTTP {})", day_text, response.status);
    return std::nullopt;
  }
  if (response.status != 200) {
    log->warn("BOT rates for {}: HTTP {}", day_text, response.status);
    return std::nullopt;
  }
  auto body = parse_upstream_json(response.body);
  const Json* result = body ? json_member(*body, "result") : nullptr;
  const Json* data = result ? json_member(*result, "data") : nullptr;
  const Json* detail = data ? json_member(*data, "data_detail") : nullptr;
  if (!detail) {
    log->warn("BOT rates for {}: reply without result.data.data_detail", day_text);
    return std::nullopt;
  }
  // A null list is taken as a day without rates: the empty array lets the search go on without a
  // warning.
  if (detail->is_null()) return Json::array();
  if (!detail->is_array()) {
    log->warn("BOT rates for {}: data_detail is not a list", day_text);
    return std::nullopt;
  }
  // Copied out, since `detail` points into the local `body`.
  return *detail;
}

}  // namespace nuvra
