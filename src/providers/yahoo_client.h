// The Yahoo Finance client: fast quote, daily closes for a period or a date range, symbol
// search, ticker information and paid dividends, over Yahoo's public JSON API at
// Config::yahoo_finance_url. Any subsystem may use it (quotes, returns, income, sectors).
//
// Contract: every operation sends exactly the requests it needs through HttpClient (10 s
// time-out, symbols percent-encoded as one path segment) and either returns parsed data
// or throws YahooError. An HTTP failure's message carries the status ("HTTP 429 Too Many
// Requests"). No caching or throttling here: the providers above decide that. The
// cookie and crumb of the quoteSummary handshake are secrets: kept in memory, never logged.
// Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "context/app.h"
#include "core/dates.h"
#include "core/json.h"

namespace nuvra {

class YahooError : public std::runtime_error {
 public:
  YahooError(const std::string& message, int status = 0) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }  // 0 when no HTTP status applies

 private:
  int status_;
};

// One daily bar's close, on the exchange's calendar date.
struct DailyClose {
  CivilDate date;
  double close = 0;
};

struct PaidDividend {
  CivilDate date;
  double amount = 0;
};

struct YahooQuote {
  std::optional<double> last_price;      // meta.regularMarketPrice, when finite and above 0
  // The last session's close before the last price: meta.previousClose, else the bar before
  // the last one, else meta.chartPreviousClose (finite and above 0).
  std::optional<double> previous_close;
  std::vector<DailyClose> closes;        // the last 5 days' bars that have a usable close
};

class YahooClient {
 public:
  explicit YahooClient(App& app);

  // The fast quote with the last 5 days of daily bars (one request).
  YahooQuote quote(const std::string& ticker);
  // Daily closes, oldest first, for a named range ("5d", "1mo", "3mo", "6mo", "1y", "2y",
  // "5y", "max"), unadjusted. Bars without a usable close are dropped.
  std::vector<DailyClose> daily_closes(const std::string& ticker, const std::string& range);
  // Daily closes from `first` to `last` (both included); `adjusted`: the dividend- and
  // split-adjusted closes instead of the traded ones.
  std::vector<DailyClose> daily_closes_between(const std::string& ticker, CivilDate first, CivilDate last,
                                               bool adjusted = false);
  // The `quotes` list of a symbol search (at most `count`, no news, fuzzy matching on).
  Json search(const std::string& query, int count);
  // quoteSummary.result[0] for the given modules ("assetProfile", "summaryDetail", ...).
  Json info(const std::string& ticker, const std::vector<std::string>& modules);
  // Paid dividends, oldest first, over a named range (default 5 years).
  std::vector<PaidDividend> dividends(const std::string& ticker, const std::string& range = "5y");

 private:
  Json get_json(const std::vector<std::string>& segments, std::vector<std::pair<std::string, std::string>> query,
                const std::vector<std::pair<std::string, std::string>>& headers = {});
  Json chart(const std::string& ticker, std::vector<std::pair<std::string, std::string>> query);
  bool refresh_crumb();

  App& app_;
  std::mutex session_mutex_;  // guards cookie_ and crumb_
  std::string cookie_;
  std::string crumb_;
};

}  // namespace nuvra
