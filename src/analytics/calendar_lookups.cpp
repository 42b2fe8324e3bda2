/*
 * Answers income look-ups from the nearest store first. A fund's payments come from the database
 * table, or else from the provider, whose rows are written to that table and read back; a share's
 * figures come from two in-memory caches that call Yahoo on a miss. Fund failures end here as an
 * empty list after a warning, while share failures pass through to the caller. The counter rises
 * just before each outside request, so failed requests count too.
 */
#include "analytics/calendar_lookups.h"

#include "core/logging.h"
#include "core/numbers.h"
#include "providers/fund_nav_provider.h"
#include "providers/rows.h"
#include "store/row_mapping.h"

namespace nuvra {
namespace {

// Yahoo limits its callers sharply and the quote cache keeps prices this long too.
constexpr std::chrono::seconds SHARE_ANSWER_TIME_TO_LIVE{900};
// A share that pays nothing (or a failed call) is asked again after the pause the
// exchange-rate look-up takes after a failure: soon enough to notice a first dividend or
// a recovery, rare enough that a summary recompute does not wait on it every time.
constexpr std::chrono::seconds SHARE_NOTHING_TIME_TO_LIVE{60};
constexpr std::size_t SHARE_CACHE_CAPACITY = 2048;
constexpr int FUND_HISTORY_ROWS = 50;

// Reads 0.25 and "0.25" alike. A null pointer stands for a missing member, so callers can pass a
// json_member result straight in.
std::optional<double> number_or_text(const Json* value) {
  if (!value) return std::nullopt;
  if (auto number = json_number(*value)) return number;
  if (auto text = json_text(*value)) return parse_number(*text);
  return std::nullopt;
}

// Keeps the first ten characters, so "2024-03-15T00:00:00" reads as 2024-03-15. Shorter text is
// refused before the cut.
std::optional<CivilDate> date_of(const Json* value) {
  auto text = value ? json_text(*value) : std::nullopt;
  if (!text || text->size() < 10) return std::nullopt;
  return parse_iso_date(std::string_view(*text).substr(0, 10));
}

// Yahoo's quoteSummary numbers come as {"raw": x, "fmt": "..."} or as plain numbers.
std::optional<double> yahoo_number(const Json& module, std::string_view key) {
  const Json* value = json_member(module, key);
  if (!value) return std::nullopt;
  // Once "raw" is present it decides alone: if it is not a number the result is empty, and "fmt"
  // is not tried.
  if (const Json* raw = json_member(*value, "raw")) return json_number(*raw);
  return json_number(*value);
}

std::vector<FundPayment> stored_payments(Session& session, const std::string& proj_id, CivilDate first,
                                         CivilDate last) {
  std::vector<FundPayment> payments;
  // Both date bounds are inclusive. The NOT NULL test keeps the no-data marker out and lets the
  // loop below dereference the date unchecked.
  auto rows = select_rows<DividendCache>(session,
                                         "WHERE proj_id = ? AND dividend_date IS NOT NULL AND dividend_date >= ? "
                                         "AND dividend_date <= ? AND dividend_value > 0 ORDER BY dividend_date, id",
                                         proj_id, first, last);
  for (const auto& row : rows) payments.push_back({*row.dividend_date, row.dividend_value});
  return payments;
}

std::optional<DividendCache> marker_of(Session& session, const std::string& proj_id) {
  return select_one<DividendCache>(session, "WHERE proj_id = ? AND dividend_date IS NULL AND dividend_value = 0",
                                   proj_id);
}

// Stores what the provider answered, in one write unit: each payment not yet cached, or the
// no-data marker when the answer had no rows at all.
void store_history(App& app, Session& session, const std::string& proj_id, const Json& items) {
  session.write([&] {
    if (items.empty()) {
      // Refreshing the marker in place keeps one per fund. Its fetched_at is what
      // known_fund_payments measures the waiting period from.
      if (auto marker = marker_of(session, proj_id)) {
        marker->fetched_at = row_detail::stamp_now(app.clock());
        update_row(session, *marker, app.clock());
      } else {
        DividendCache row;
        row.proj_id = proj_id;
        row.dividend_value = 0.0;
        insert_row(session, row, app.clock());
      }
      return;
    }
    for (const auto& item : items) {
      // An item without a readable date or value is passed over. It still counts as a row, so an
      // answer made up of such items writes no marker.
      auto payment = payment_of(item);
      if (!payment) continue;
      // The query also sees rows inserted earlier in this loop, so a payment repeated within one
      // answer is stored once. Two different values on the same day both stay.
      auto existing = select_one<DividendCache>(session, "WHERE proj_id = ? AND dividend_date = ? AND dividend_value = ?",
                                                proj_id, payment->date, payment->value_per_unit);
      if (existing) continue;
      DividendCache row;
      row.proj_id = proj_id;
      if (auto text = member_text(item, "class_abbr_name")) row.class_abbr_name = *text;
      row.book_close_date = date_of(json_member(item, "book_close_date"));
      row.dividend_date = payment->date;
      row.dividend_value = payment->value_per_unit;
      insert_row(session, row, app.clock());
    }
  });
}

}  // namespace

// The sign is not checked here: a dated zero is stored like other payments, and stored_payments
// leaves it out when reading.
std::optional<FundPayment> payment_of(const Json& item) {
  auto day = date_of(json_member(item, "dividend_date"));
  auto value = number_or_text(json_member(item, "dividend_value"));
  if (!day || !value) return std::nullopt;
  return FundPayment{*day, *value};
}

IncomeLookups::IncomeLookups(App& app)
    : app_(app),
      dividends_(
          app.clock(), SHARE_CACHE_CAPACITY,
          [](const std::vector<PaidDividend>& paid) { return paid.empty() ? SHARE_NOTHING_TIME_TO_LIVE : SHARE_ANSWER_TIME_TO_LIVE; },
          SHARE_NOTHING_TIME_TO_LIVE),
      rates_(
          app.clock(), SHARE_CACHE_CAPACITY,
          [](const std::optional<double>& rate) { return rate ? SHARE_ANSWER_TIME_TO_LIVE : SHARE_NOTHING_TIME_TO_LIVE; },
          SHARE_NOTHING_TIME_TO_LIVE) {}

std::optional<std::vector<FundPayment>> IncomeLookups::known_fund_payments(Session& session, const std::string& proj_id,
                                                                           CivilDate today) {
  try {
    auto payments = stored_payments(session, proj_id, add_days(today, -TRAILING_DAYS), today);
    if (!payments.empty()) return payments;
    if (auto marker = marker_of(session, proj_id)) {
      // `payments` is empty at this point, and returning it says "known to have paid nothing",
      // unlike nullopt, which says "ask". A marker 89 days old still answers; one 91 days old
      // falls through.
      if (marker->fetched_at >= app_.clock().now() - std::chrono::days(FUND_NO_DATA_DAYS)) return payments;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::vector<FundPayment> IncomeLookups::fund_payments(Session& session, const std::string& proj_id, CivilDate today) {
  CivilDate first = add_days(today, -TRAILING_DAYS);
  try {
    if (auto known = known_fund_payments(session, proj_id, today)) return *known;
    ++asks_;
    Json items = app_.service<FundNavProvider>().fetch_dividend_history(proj_id, FUND_HISTORY_ROWS);
    // An answer that is not a list is treated as having no rows, so it also leads to a marker.
    if (!items.is_array()) items = Json::array();
    store_history(app_, session, proj_id, items);
    // Reading back from the table, instead of converting the items, gives a fresh answer the same
    // window, order and duplicate handling as a cached one.
    return stored_payments(session, proj_id, first, today);
  } catch (const std::exception& error) {
    logger("income")->warn("income.calendar: fund dividends of {} skipped: {}", proj_id, error.what());
    return {};
  }
}

std::vector<PaidDividend> IncomeLookups::share_dividends(const std::string& ticker, SteadyInstant* expires) {
  auto fetch = [&] {
    ++asks_;
    // The two years fetched are not cut to the trailing window here; callers must select the dates
    // they need.
    return app_.service<YahooClient>().dividends(ticker, "2y");
  };
  return dividends_.get(ticker, fetch, expires);
}

std::optional<double> IncomeLookups::dividend_rate(const std::string& ticker, SteadyInstant* expires) {
  // The return type is spelled out because the body returns both nullopt and an optional, which
  // deduction would reject.
  auto fetch = [&]() -> std::optional<double> {
    ++asks_;
    Json info = app_.service<YahooClient>().info(ticker, {"summaryDetail"});
    const Json* detail = json_member(info, "summaryDetail");
    if (!detail) return std::nullopt;
    auto rate = yahoo_number(*detail, "dividendRate");
    // A missing or zero dividendRate falls back to the trailing figure: 0 and 2.4 give 2.4. If
    // neither is positive, the empty result is an ordinary answer that gets the shorter lifetime.
    if (!rate || *rate <= 0.0) rate = yahoo_number(*detail, "trailingAnnualDividendRate");
    if (!rate || *rate <= 0.0) return std::nullopt;
    return rate;
  };
  return rates_.get(ticker, fetch, expires);
}

}  // namespace nuvra
