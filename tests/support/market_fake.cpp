/*
 * Answers market-data requests from tables that can be edited while the server runs. The quote,
 * dividend and NAV setters store values under mutex_; the route handlers copy the matching entry
 * out under the same lock and build the JSON after releasing it. Gold prices, dividend rates and
 * forced chart or gold statuses are instead handed to upstream_ as ready-made replies. The newest
 * route for a path wins, so the latest setter call for a ticker's chart decides how it answers.
 */
#include "support/market_fake.h"

#include "core/dates.h"
#include "core/json.h"
#include "core/numbers.h"

namespace nuvra::testing {

// Funds share one path per kind of data and are told apart by query parameters, so these two
// routes are enough for all of them. Chart and summary paths contain the ticker, so those routes
// are added by the setters.
MarketFake::MarketFake() {
  upstream_.on("GET", NAV_PATH,
               [this](const httplib::Request& request, httplib::Response& response) { answer_nav(request, response); });
  upstream_.on("GET", DIVIDEND_PATH, [this](const httplib::Request& request, httplib::Response& response) {
    answer_fund_dividends(request, response);
  });
}

Environment MarketFake::environment() const {
  return {{"YAHOO_FINANCE_URL", upstream_.url()},
          {"MARKET_DATA_PROXY_URL", upstream_.url()},
          {"THAI_GOLD_FEED_URL", upstream_.url()}};
}

void MarketFake::quote(const std::string& ticker, double price) {
  {
    std::lock_guard lock(mutex_);
    quotes_[ticker] = price;
  }
  // Added after the price is stored, so the first request already finds it. Adding the route again
  // on each call is what lets a new price replace an earlier quote_status().
  upstream_.on("GET", chart_path(ticker), [this, ticker](const httplib::Request& request, httplib::Response& response) {
    answer_chart(ticker, request, response);
  });
}

// Filters the upstream's record of requests. Only events=div marks a dividend request; a chart
// request with no events parameter, or with another value, counts as a quote.
int MarketFake::quote_requests(const std::string& ticker) const {
  int count = 0;
  for (const auto& request : upstream_.requests()) {
    auto events = request.params.find("events");
    bool asks_dividends = events != request.params.end() && events->second == "div";
    if (request.path == chart_path(ticker) && !asks_dividends) ++count;
  }
  return count;
}

// Replaces the ticker's whole dividend set. Two entries for the same day share a key, so the later
// one wins; an empty list is stored as an empty object, which still counts as set.
void MarketFake::dividends(const std::string& ticker, const std::vector<std::pair<std::string, double>>& paid) {
  Json events = Json::object();
  for (const auto& [day, amount] : paid) {
    auto parsed = parse_iso_date(day);
    // Seconds from the epoch to 14:00 UTC on the given day: 2026-05-20 is day 20593, so 20593 *
    // 86400 + 50400 = 1779285600.
    long long stamp =
        std::chrono::duration_cast<std::chrono::seconds>(date::sys_days(*parsed).time_since_epoch()).count() +
        14 * 3600;
    events[std::to_string(stamp)] = {{"amount", amount}, {"date", stamp}};
  }
  {
    std::lock_guard lock(mutex_);
    paid_[ticker] = events;
  }
  upstream_.on("GET", chart_path(ticker), [this, ticker](const httplib::Request& request, httplib::Response& response) {
    answer_chart(ticker, request, response);
  });
}

void MarketFake::answer_chart(const std::string& ticker, const httplib::Request& request, httplib::Response& response) {
  // Stays 0 for a ticker that was given dividends but no quote.
  double price = 0;
  // Null unless dividends() was called for the ticker, which is how the check below tells "never
  // set" from "set to none".
  Json paid;
  {
    std::lock_guard lock(mutex_);
    if (auto found = quotes_.find(ticker); found != quotes_.end()) price = found->second;
    if (auto found = paid_.find(ticker); found != paid_.end()) paid = found->second;
  }
  // The previous close equals the price, so the day's change works out as zero.
  Json meta = {{"regularMarketPrice", price}, {"chartPreviousClose", price}, {"gmtoffset", 0}};
  Json result = {{"meta", meta}, {"timestamp", Json::array()},
                 {"indicators", {{"quote", Json::array({Json{{"close", Json::array()}}})}}}};
  if (request.get_param_value("events") == "div" && !paid.is_null()) result["events"] = {{"dividends", paid}};
  response.set_content(dump_json(Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}}),
                       "application/json");
}

// Each call adds a newer route, so it replaces both rates at once: a rate left out now is absent
// even if an earlier call gave it. With neither, summaryDetail is an empty object and the reply is
// still a 200.
void MarketFake::dividend_rate(const std::string& ticker, std::optional<double> rate,
                               std::optional<double> trailing_rate) {
  Json detail = Json::object();
  if (rate) detail["dividendRate"] = {{"raw", *rate}, {"fmt", format_fixed(*rate, 2)}};
  if (trailing_rate) detail["trailingAnnualDividendRate"] = {{"raw", *trailing_rate}};
  upstream_.json(summary_path(ticker),
                 Json{{"quoteSummary", {{"result", Json::array({Json{{"summaryDetail", detail}}})}, {"error", nullptr}}}});
}

void MarketFake::fund_dividends(const std::string& proj_id, const Json& items) {
  std::lock_guard lock(mutex_);
  fund_dividends_[proj_id] = {200, items};
}

// Replaces any stored items. A status other than 200 goes out without a body, while 200 yields an
// empty items list.
void MarketFake::fund_dividends_status(const std::string& proj_id, int status) {
  std::lock_guard lock(mutex_);
  fund_dividends_[proj_id] = {status, Json::array()};
}

void MarketFake::answer_fund_dividends(const httplib::Request& request, httplib::Response& response) {
  std::optional<std::pair<int, Json>> answer;
  {
    std::lock_guard lock(mutex_);
    auto found = fund_dividends_.find(request.get_param_value("proj_id"));
    if (found != fund_dividends_.end()) answer = found->second;
  }
  // A fund never set gets 204, whereas one set to an empty list gets 200 with "items": [].
  if (!answer) {
    response.status = 204;
    return;
  }
  response.status = answer->first;
  if (answer->first != 200) return;
  response.set_content(dump_json(Json{{"items", answer->second}}), "application/json");
}

// Covers the whole chart path, so dividend-event requests for the ticker get this status too. The
// stored price is kept, but only a later quote() or dividends() call brings chart answers back.
void MarketFake::quote_status(const std::string& ticker, int status) {
  upstream_.status(chart_path(ticker), status, "{}");
}

void MarketFake::nav(const std::string& proj_id, const std::string& fund_class, double last_val,
                     const std::string& nav_date) {
  std::lock_guard lock(mutex_);
  navs_[{proj_id, fund_class}] = NavAnswer{200, last_val, nav_date};
}

// Overwrites the stored NAV, so recovery needs a new nav() call with the value.
void MarketFake::nav_status(const std::string& proj_id, const std::string& fund_class, int status) {
  std::lock_guard lock(mutex_);
  navs_[{proj_id, fund_class}] = NavAnswer{status, 0, ""};
}

void MarketFake::answer_nav(const httplib::Request& request, httplib::Response& response) {
  // A missing parameter reads as "", so a request without a class matches only an entry stored
  // under the empty class. There is no fallback from a named class to the empty one.
  std::pair<std::string, std::string> key = {request.get_param_value("proj_id"),
                                             request.get_param_value("fund_class_name")};
  std::optional<NavAnswer> answer;
  {
    std::lock_guard lock(mutex_);
    auto found = navs_.find(key);
    if (found != navs_.end()) answer = found->second;
  }
  if (!answer) {
    response.status = 204;
    return;
  }
  response.status = answer->status;
  if (answer->status != 200) return;
  Json item = {{"nav_date", answer->nav_date}, {"last_val", answer->last_val}};
  response.set_content(dump_json(Json{{"items", Json::array({item})}}), "application/json");
}

// Sell prices are derived from the buy prices: gold(70000, 68000) answers a bar sell of 70100 and
// an ornament sell of 69000. The update time is fixed, whatever the clock under test says.
void MarketFake::gold(double bar_buy, double ornament_buy) {
  Json price = {{"gold_bar", {{"buy", bar_buy}, {"sell", bar_buy + 100}}},
                {"gold", {{"buy", ornament_buy}, {"sell", ornament_buy + 1000}}}};
  upstream_.json(GOLD_PATH, Json{{"response", {{"price", price}, {"update_time", "21/05/2026 09:30"}}}});
}

void MarketFake::gold_status(int status) { upstream_.status(GOLD_PATH, status, "{}"); }

}  // namespace nuvra::testing
