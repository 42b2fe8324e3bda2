// Market data on 127.0.0.1 for tests and benchmarks: one FakeUpstream answering as Yahoo
// Finance (chart quotes), the market-data proxy (fund NAVs) and the Thai gold feed, with
// prices that can be set and failed per ticker or fund while it serves.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

#include "core/config.h"
#include "support/fake_upstream.h"

namespace nuvra::testing {

class MarketFake {
 public:
  MarketFake();

  // YAHOO_FINANCE_URL, MARKET_DATA_PROXY_URL and THAI_GOLD_FEED_URL pointing here.
  Environment environment() const;

  void quote(const std::string& ticker, double price);
  void quote_status(const std::string& ticker, int status);
  // NAV of (proj_id, class); an empty class answers requests sent without one.
  void nav(const std::string& proj_id, const std::string& fund_class, double last_val,
           const std::string& nav_date = "2026-05-20");
  void nav_status(const std::string& proj_id, const std::string& fund_class, int status);
  // Paid dividends of a ticker (ISO ex-date, amount per share), answered to chart requests
  // that ask for dividend events; other chart requests still get the quote.
  void dividends(const std::string& ticker, const std::vector<std::pair<std::string, double>>& paid);
  // quoteSummary summaryDetail of a ticker with its dividend rates (null leaves one out).
  void dividend_rate(const std::string& ticker, std::optional<double> rate, std::optional<double> trailing_rate = {});
  // The dividend-history items of a fund (each with dividend_date, dividend_value and
  // optionally class_abbr_name and book_close_date); unset funds answer 204.
  void fund_dividends(const std::string& proj_id, const Json& items);
  void fund_dividends_status(const std::string& proj_id, int status);
  void gold(double bar_buy, double ornament_buy);
  void gold_status(int status);

  static std::string chart_path(const std::string& ticker) { return "/v8/finance/chart/" + ticker; }
  static constexpr const char* NAV_PATH = "/sec/v2/fund/daily-info/nav";
  static constexpr const char* DIVIDEND_PATH = "/sec/v2/fund/daily-info/dividend-history";
  static std::string summary_path(const std::string& ticker) { return "/v10/finance/quoteSummary/" + ticker; }
  static constexpr const char* GOLD_PATH = "/thai-gold-api/latest";

  FakeUpstream& upstream() { return upstream_; }
  // Chart requests of a ticker that ask for its quote, not for its dividend events.
  int quote_requests(const std::string& ticker) const;

 private:
  struct NavAnswer {
    int status = 200;
    double last_val = 0;
    std::string nav_date;
  };
  void answer_nav(const httplib::Request& request, httplib::Response& response);
  void answer_fund_dividends(const httplib::Request& request, httplib::Response& response);
  void answer_chart(const std::string& ticker, const httplib::Request& request, httplib::Response& response);

  FakeUpstream upstream_;
  std::mutex mutex_;  // guards navs_, quotes_, paid_ and fund_dividends_
  std::map<std::pair<std::string, std::string>, NavAnswer> navs_;
  std::map<std::string, double> quotes_;
  std::map<std::string, Json> paid_;            // ticker -> chart events.dividends
  std::map<std::string, std::pair<int, Json>> fund_dividends_;  // proj_id -> (status, items)
};

}  // namespace nuvra::testing
