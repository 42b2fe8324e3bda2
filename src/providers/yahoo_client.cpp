/*
 * Fetches quotes, daily bars, dividends, search results and ticker details over HTTP and turns
 * them into dated values. JSON requests go through get_json, which turns transport failures,
 * statuses other than 200 and non-object bodies into YahooError; chart replies then pass
 * first_chart_result and, for prices, closes_of. Bars and dividends without usable numbers are
 * skipped rather than raised, so an empty list is a normal answer. Only info uses the session: it
 * sends the stored cookie and crumb, and after a 401 or 403 it calls refresh_crumb once and tries
 * again.
 */
#include "providers/yahoo_client.h"

#include <chrono>

#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "net/http_client.h"
#include "providers/provider_support.h"

namespace nuvra {

namespace {

constexpr std::chrono::milliseconds YAHOO_TIMEOUT{10000};
// Yahoo answers 429 to agents it does not recognise as browsers.
const char* const USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Safari/537.36";

// Where the session cookie comes from: Yahoo's cookie host for the real service, else the
// configured host itself (a relay or a test double), so no request leaves the configured host.
std::string cookie_url(const std::string& base_url) {
  // Cuts the path off the end by its length. A path of "/" leaves the address whole, because
  // removing one character from an address without a trailing slash would eat the last letter of
  // the host.
  std::string host = loggable_path(base_url) == "/" ? base_url : base_url.substr(0, base_url.size() - loggable_path(base_url).size());
  if (ends_with(to_lower_ascii(host), ".yahoo.com")) return "https://fc.yahoo.com";
  return url_path(base_url, {});
}

std::string reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

// The status goes into the text and into the error itself, because info reads status() to decide
// on a new crumb. A status without a known phrase gives just the number, such as "HTTP 418".
YahooError status_error(int status) {
  std::string message = "HTTP " + std::to_string(status);
  std::string phrase = reason_phrase(status);
  if (!phrase.empty()) message += " " + phrase;
  return YahooError(message, status);
}

// The calendar date of a bar on its exchange: epoch seconds shifted by the exchange's offset.
CivilDate exchange_date(long long epoch_seconds, long long gmt_offset_seconds) {
  // For example 1700000000 is 22:13:20 UTC on 14 November 2023; with an offset of 25200 seconds it
  // becomes 05:13:20 on the 15th, and that is the date returned. Flooring also picks the right day
  // for times before 1970.
  auto shifted = std::chrono::sys_seconds(std::chrono::seconds(epoch_seconds + gmt_offset_seconds));
  return CivilDate(date::floor<date::days>(shifted));
}

// Returns a reference into body, so body must outlive its use. The errors thrown here carry status
// 0, even when get_json calls this for a 404.
const Json& first_chart_result(const Json& body) {
  const Json* chart = json_member(body, "chart");
  const Json* result = chart ? json_member(*chart, "result") : nullptr;
  // The element must be an object because callers look up members in it. When it is not there,
  // Yahoo's own description is preferred over the generic message.
  if (!result || !result->is_array() || result->empty() || !(*result)[0].is_object()) {
    const Json* error = chart ? json_member(*chart, "error") : nullptr;
    const Json* description = error ? json_member(*error, "description") : nullptr;
    if (description && description->is_string()) throw YahooError(description->get<std::string>());
    throw YahooError("chart reply without result");
  }
  return (*result)[0];
}

// Closes from indicators.quote[0].close, or the dividend- and split-adjusted ones from
// indicators.adjclose[0].adjclose.
std::vector<DailyClose> closes_of(const Json& result, bool adjusted = false) {
  std::vector<DailyClose> closes;
  const Json* timestamps = json_member(result, "timestamp");
  const Json* indicators = json_member(result, "indicators");
  const Json* quotes = indicators ? json_member(*indicators, adjusted ? "adjclose" : "quote") : nullptr;
  // A chart without bars is not an error: callers get an empty list.
  if (!timestamps || !timestamps->is_array() || !quotes || !quotes->is_array() || quotes->empty()) return closes;
  const Json* close_list = json_member((*quotes)[0], adjusted ? "adjclose" : "close");
  if (!close_list || !close_list->is_array()) return closes;
  long long offset = 0;
  if (const Json* meta = json_member(result, "meta")) {
    // Without a usable gmtoffset the offset stays 0 and bars are dated by UTC day.
    if (auto value = json_number(meta->value("gmtoffset", Json()))) offset = static_cast<long long>(*value);
  }
  // Timestamps and closes are matched by position, so the shorter list sets the bound and neither
  // is read past its end.
  std::size_t count = std::min(timestamps->size(), close_list->size());
  for (std::size_t index = 0; index < count; ++index) {
    auto stamp = json_number((*timestamps)[index]);
    auto close = positive_or_none(json_number((*close_list)[index]));
    // Skips the pair as a whole, so a null close never shifts later closes onto the wrong date.
    if (!stamp || !close) continue;
    CivilDate day = exchange_date(static_cast<long long>(*stamp), offset);
    // Yahoo may repeat today's bar as a live one; keep one close per day, the later.
    if (!closes.empty() && closes.back().date == day) {
      // Only the last entry is compared, which relies on timestamps arriving in time order. Two
      // bars for one day, 10.0 then 10.4, leave a single entry of 10.4.
      closes.back().close = *close;
    } else {
      closes.push_back({day, *close});
    }
  }
  return closes;
}

// Midnight UTC at the start of the day; no exchange offset is applied.
long long epoch_seconds(CivilDate day) {
  return std::chrono::duration_cast<std::chrono::seconds>(date::sys_days(day).time_since_epoch()).count();
}

// "name=value" pairs of every Set-Cookie header, joined for a Cookie header.
std::string cookies_from(const HttpResponse& response) {
  std::string cookies;
  // Several Set-Cookie headers are read as one value with a line each. From "A=1; Path=/" only
  // "A=1" is kept, since attributes do not belong in a Cookie header; a line without a semicolon
  // is taken whole.
  for (const auto& line : split(response.header("set-cookie"), '\n')) {
    std::string pair = trim(line.substr(0, line.find(';')));
    if (pair.empty() || pair.find('=') == std::string::npos) continue;
    if (!cookies.empty()) cookies += "; ";
    cookies += pair;
  }
  return cookies;
}

}  // namespace

YahooClient::YahooClient(App& app) : app_(app) {}

Json YahooClient::get_json(const std::vector<std::string>& segments,
                           std::vector<std::pair<std::string, std::string>> query,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  HttpRequest request;
  request.url = url_path(app_.config().yahoo_finance_url, segments);
  request.query = std::move(query);
  request.headers = {{"Accept", "application/json"}, {"User-Agent", USER_AGENT}};
  // Caller headers are added after the defaults and do not replace them.
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  request.timeout = YAHOO_TIMEOUT;
  request.max_response_bytes = 8 * 1024 * 1024;
  request.service = "yahoo";
  HttpResponse response = app_.http().send(request);
  if (response.transport_failed()) throw YahooError("network: " + response.error);
  // Parsed before the status is checked, because the body of a 404 can hold the better error text.
  auto body = parse_upstream_json(response.body);
  if (response.status != 200) {
    // A chart error body names the problem ("No data found, symbol may be delisted").
    if (response.status == 404 && body) first_chart_result(*body);
    // Also reached by a 404 whose body is not JSON, or whose chart result is usable after all.
    throw status_error(response.status);
  }
  // An array or bare value is refused too, so callers can look up members at once.
  if (!body || !body->is_object()) throw YahooError("reply is not JSON", response.status);
  return *body;
}

Json YahooClient::chart(const std::string& ticker, std::vector<std::pair<std::string, std::string>> query) {
  Json body = get_json({"v8", "finance", "chart", ticker}, std::move(query));
  // Returned by value: the result is copied out of body before that local is destroyed.
  return first_chart_result(body);
}

YahooQuote YahooClient::quote(const std::string& ticker) {
  // Five days rather than one, so that there is normally an earlier bar to serve as the previous
  // close.
  Json result = chart(ticker, {{"range", "5d"}, {"interval", "1d"}});
  YahooQuote quote;
  quote.closes = closes_of(result);
  std::optional<double> chart_previous;
  if (const Json* meta = json_member(result, "meta")) {
    quote.last_price = positive_or_none(json_number(meta->value("regularMarketPrice", Json())));
    quote.previous_close = positive_or_none(json_number(meta->value("previousClose", Json())));
    chart_previous = positive_or_none(json_number(meta->value("chartPreviousClose", Json())));
  }
  // Over a 5-day chart, chartPreviousClose is the close before the window, not the last
  // session's: the bar before the last one is the previous close.
  if (!quote.previous_close && quote.closes.size() >= 2) quote.previous_close = quote.closes[quote.closes.size() - 2].close;
  // Matters when fewer than two bars are usable. If this is missing as well, previous_close stays
  // empty and the quote is still returned.
  if (!quote.previous_close) quote.previous_close = chart_previous;
  return quote;
}

std::vector<DailyClose> YahooClient::daily_closes(const std::string& ticker, const std::string& range) {
  return closes_of(chart(ticker, {{"range", range}, {"interval", "1d"}}));
}

std::vector<DailyClose> YahooClient::daily_closes_between(const std::string& ticker, CivilDate first, CivilDate last,
                                                          bool adjusted) {
  // The window ends at midnight UTC after the last day, so that day's bar falls inside it: for a
  // last day of 31 January, period2 is 1 February 00:00.
  return closes_of(chart(ticker, {{"period1", std::to_string(epoch_seconds(first))},
                                  {"period2", std::to_string(epoch_seconds(add_days(last, 1)))},
                                  {"interval", "1d"}}),
                   adjusted);
}

Json YahooClient::search(const std::string& query, int count) {
  Json body = get_json({"v1", "finance", "search"}, {{"q", query},
                                                     {"quotesCount", std::to_string(count)},
                                                     {"newsCount", "0"},
                                                     {"enableFuzzyQuery", "true"}});
  const Json* quotes = json_member(body, "quotes");
  // A missing or malformed list becomes an empty array, so callers can iterate without a check.
  return quotes && quotes->is_array() ? *quotes : Json::array();
}

bool YahooClient::refresh_crumb() {
  // Yahoo hands out a session cookie on any page, then a crumb tied to that cookie.
  HttpRequest page;
  page.url = cookie_url(app_.config().yahoo_finance_url);
  page.headers = {{"User-Agent", USER_AGENT}};
  page.timeout = YAHOO_TIMEOUT;
  page.max_response_bytes = 2 * 1024 * 1024;
  page.service = "yahoo";
  HttpResponse page_response = app_.http().send(page);
  // The status of the page is not examined; only its cookies are used, and the crumb reply decides
  // whether the handshake worked.
  std::string cookie = cookies_from(page_response);

  HttpRequest crumb_request;
  crumb_request.url = url_path(app_.config().yahoo_finance_url, {"v1", "test", "getcrumb"});
  crumb_request.timeout = YAHOO_TIMEOUT;
  crumb_request.max_response_bytes = 4096;
  crumb_request.service = "yahoo";
  crumb_request.headers.emplace_back("User-Agent", USER_AGENT);
  if (!cookie.empty()) crumb_request.headers.emplace_back("Cookie", cookie);
  HttpResponse crumb_response = app_.http().send(crumb_request);
  std::string crumb = trim(crumb_response.body);
  // A "<" means that an HTML page came back instead of a crumb. Returning here leaves the previous
  // cookie and crumb in place.
  if (!crumb_response.ok() || crumb.empty() || crumb.find('<') != std::string::npos) return false;
  // Locked only after both requests, so no thread waits on the network for the mutex. Both values
  // change under one lock because a crumb works only with its own cookie.
  std::lock_guard lock(session_mutex_);
  cookie_ = cookie;
  crumb_ = crumb;
  return true;
}

Json YahooClient::info(const std::string& ticker, const std::vector<std::string>& modules) {
  std::string module_list;
  // The comma goes before each module but the first, giving "assetProfile,summaryDetail".
  for (const auto& module : modules) module_list += (module_list.empty() ? "" : ",") + module;
  // At most two tries: one with the session as it stands, one after a refresh.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string cookie, crumb;
    {
      // Copies the pair under one lock, so it cannot mix old and new values, and releases it
      // before the request. refresh_crumb takes the same non-recursive mutex, so holding it longer
      // would deadlock.
      std::lock_guard lock(session_mutex_);
      cookie = cookie_;
      crumb = crumb_;
    }
    std::vector<std::pair<std::string, std::string>> query = {{"modules", module_list}};
    std::vector<std::pair<std::string, std::string>> headers;
    // A new client has no crumb yet and asks without one; a refusal then starts the handshake.
    if (!crumb.empty()) query.emplace_back("crumb", crumb);
    if (!cookie.empty()) headers.emplace_back("Cookie", cookie);
    try {
      Json body = get_json({"v10", "finance", "quoteSummary", ticker}, std::move(query), headers);
      const Json* summary = json_member(body, "quoteSummary");
      const Json* result = summary ? json_member(*summary, "result") : nullptr;
      if (!result || !result->is_array() || result->empty()) throw YahooError("quoteSummary reply without result");
      return (*result)[0];
    } catch (const YahooError& error) {
      bool needs_crumb = error.status() == 401 || error.status() == 403;
      // The order of the tests keeps refresh_crumb from running for other errors or on the second
      // try. If the refresh fails, the original refusal is rethrown.
      if (attempt == 0 && needs_crumb && refresh_crumb()) continue;
      throw;
    }
  }
  throw YahooError("quoteSummary refused");
}

std::vector<PaidDividend> YahooClient::dividends(const std::string& ticker, const std::string& range) {
  Json result = chart(ticker, {{"range", range}, {"interval", "1d"}, {"events", "div"}});
  std::vector<PaidDividend> paid;
  long long offset = 0;
  if (const Json* meta = json_member(result, "meta")) {
    if (auto value = json_number(meta->value("gmtoffset", Json()))) offset = static_cast<long long>(*value);
  }
  const Json* events = json_member(result, "events");
  const Json* dividends = events ? json_member(*events, "dividends") : nullptr;
  // No dividends in the period gives an empty list, not an error.
  if (!dividends || !dividends->is_object()) return paid;
  for (const auto& [key, event] : dividends->items()) {
    auto amount = positive_or_none(json_number(event.value("amount", Json())));
    // The payment is dated from the event's own date field, not from the key it is filed under.
    auto stamp = json_number(event.value("date", Json()));
    if (!amount || !stamp) continue;
    paid.push_back({exchange_date(static_cast<long long>(*stamp), offset), *amount});
  }
  // The object's member order is not relied on for the oldest-first result. Dividends of the same
  // day may come out in either order.
  std::sort(paid.begin(), paid.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
  return paid;
}

}  // namespace nuvra
