/*
 * Fetches prices from Yahoo and keeps enough state to go on answering when a fetch fails. A price
 * lookup tries the timed cache, then waits its turn at the throttle, fetches, and on failure falls
 * back to the last known price, which has no expiry. The Thai gold estimate is built from two such
 * lookups, while the gold history joins two daily series by date. Ticker search filters Yahoo's
 * results, and the index strip is rebuilt as a whole and cached under its own mutex.
 */
#include "providers/quote_provider.h"

#include <algorithm>
#include <map>

#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "providers/yahoo_client.h"

namespace nuvra {

namespace {

constexpr std::chrono::milliseconds YAHOO_SPACING{250};
constexpr std::chrono::seconds QUOTE_TIME_TO_LIVE{900};
constexpr std::chrono::seconds INDICES_TIME_TO_LIVE{600};

std::string quote_error_text(const std::string& message) {
  // Matched on the message text, so "429" anywhere in it counts as rate limiting.
  if (message.find("Too Many Requests") != std::string::npos || message.find("429") != std::string::npos) {
    return "rate limited (429)";
  }
  return "Yahoo: " + short_error_text(message, 80);
}

// Keys are tried in order; a missing, non-text or empty value moves on to the next one.
std::string first_text(const Json& quote, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json* value = json_member(quote, key);
    if (value && value->is_string() && !value->get<std::string>().empty()) return sanitize_utf8(value->get<std::string>());
  }
  return "";
}

// Decided by the symbol's suffix alone: "ABC.BK" is labelled Thai, ".SI" Singaporean, and anything
// else gets the US label.
std::string market_of(const std::string& symbol, bool crypto) {
  if (crypto) return "คริปโต";
  std::string upper = to_upper_ascii(symbol);
  if (ends_with(upper, ".BK")) return "หุ้นไทย";
  if (ends_with(upper, ".SI")) return "หุ้นสิงคโปร์";
  return "หุ้นสหรัฐฯ";
}

const std::vector<std::pair<std::string, std::string>>& index_tickers() {
  static const std::vector<std::pair<std::string, std::string>> tickers = {
      {"^SET.BK", "SET"},       {"^GSPC", "S&P 500"},   {"^IXIC", "Nasdaq"},      {"^DJI", "Dow Jones"},
      {"^N225", "Nikkei 225"},  {"^HSI", "Hang Seng"},  {"^STOXX50E", "Euro STOXX 50"}, {"DX-Y.NYB", "DXY"},
      {"^TNX", "US 10Y"},       {"^VIX", "VIX"},        {"CL=F", "WTI"},          {"BTC-USD", "BTC"},
      {"THB=X", "USD/THB"},
  };
  return tickers;
}

}  // namespace

QuoteProvider::QuoteProvider(App& app)
    : app_(app), yahoo_(app.service<YahooClient>()), throttle_(app.clock(), YAHOO_SPACING), cache_(app.clock(), 256, QUOTE_TIME_TO_LIVE) {}

std::optional<double> QuoteProvider::serve_last_known(const std::string& ticker) {
  auto known = last_known_.get(ticker);
  if (!known) return std::nullopt;
  // Set only when there is a price to serve; a ticker that never had one returns nullopt and its
  // flag stays as it was.
  stale_.set(ticker, true);
  logger("providers.yahoo")->warn("{}: serving last known price {}", ticker, *known);
  return known;
}

std::optional<double> QuoteProvider::get_price(const std::string& ticker) {
  // A hit returns before the throttle, so cached prices never wait for a slot.
  if (auto cached = cache_.get(ticker)) return cached;
  throttle_.wait();
  std::optional<double> price;
  try {
    YahooQuote quote = yahoo_.quote(ticker);
    price = quote.last_price;
    // Without a last price, the newest daily close stands in and is treated as a normal, non-stale
    // price.
    if (!price && !quote.closes.empty()) price = quote.closes.back().close;
  } catch (const std::exception& error) {
    logger("providers.yahoo")->warn("{}: quote failed: {}", ticker, short_error_text(error.what(), 120));
    last_error_.set(ticker, quote_error_text(error.what()));
    return serve_last_known(ticker);
  }
  if (!price) {
    last_error_.set(ticker, "empty response");
    return serve_last_known(ticker);
  }
  // The cache entry expires after 900 s, while last_known_ keeps the price for serve_last_known.
  // Clearing the error and the flag ends any earlier stale state.
  cache_.put(ticker, *price);
  last_known_.set(ticker, *price);
  last_error_.erase(ticker);
  stale_.set(ticker, false);
  return price;
}

std::optional<std::string> QuoteProvider::last_price_error(const std::string& ticker) const {
  return last_error_.get(ticker);
}

bool QuoteProvider::price_is_stale(const std::string& ticker) const { return stale_.get(ticker).value_or(false); }

// With gold at 2400 and a rate of 35, the result is 2400 × 0.4902 × 35 = 41176.8. Either price may
// be a stale last known one.
std::optional<double> QuoteProvider::thai_gold_baht_proxy() {
  auto gold = get_price("GC=F");
  if (!gold) return std::nullopt;
  auto rate = get_price("USDTHB=X");
  if (!rate) return std::nullopt;
  return positive_or_none(*gold * BAHT_WEIGHT_TROY_OUNCES * *rate);
}

Json QuoteProvider::thai_gold_baht_history(int days) {
  // The period is longer than the days asked for, because days missing from either series are
  // dropped: 30 asks for 3mo, 90 for 6mo and 181 for 1y.
  std::string period = days > 180 ? "1y" : days > 30 ? "6mo" : "3mo";
  Json series = Json::array();
  try {
    auto gold = yahoo_.daily_closes("GC=F", period);
    if (gold.empty()) return series;
    auto rates = yahoo_.daily_closes("USDTHB=X", period);
    if (rates.empty()) return series;
    std::map<CivilDate, double> rate_by_day;
    for (const auto& bar : rates) rate_by_day[bar.date] = bar.close;
    std::vector<std::pair<CivilDate, double>> joined;
    for (const auto& bar : gold) {
      auto rate = rate_by_day.find(bar.date);
      // A gold day without an exchange rate for the same date is skipped, not filled from a
      // neighbouring day.
      if (rate == rate_by_day.end()) continue;
      auto price = positive_or_none(bar.close * BAHT_WEIGHT_TROY_OUNCES * rate->second);
      if (price) joined.emplace_back(bar.date, *price);
    }
    // Keeps the newest rows: with 120 joined days and `days` at 90, output starts at index 30.
    std::size_t first = joined.size() > static_cast<std::size_t>(std::max(days, 0)) ? joined.size() - days : 0;
    for (std::size_t index = first; index < joined.size(); ++index) {
      series.push_back(Json{{"date", iso_date(joined[index].first)}, {"price_thb", joined[index].second}});
    }
  } catch (const std::exception& error) {
    logger("providers.yahoo")->warn("gold history failed: {}", short_error_text(error.what(), 120));
    // A new array, so rows already added to `series` before a failure are not returned.
    return Json::array();
  }
  return series;
}

MarketLookups::MarketLookups(App& app) : app_(app), yahoo_(app.service<YahooClient>()) {}

Json MarketLookups::search(const std::string& query, int limit, bool crypto) {
  Json results = Json::array();
  std::string text = trim(query);
  if (text.empty()) return results;
  Json quotes;
  try {
    // The limit applies before the filter below, so fewer matches than `limit` can come back.
    quotes = yahoo_.search(text, limit);
  } catch (const std::exception& error) {
    logger("providers.yahoo")->warn("search failed: {}", short_error_text(error.what(), 120));
    return results;
  }
  for (const auto& quote : quotes) {
    if (!quote.is_object()) continue;
    std::string symbol = first_text(quote, {"symbol"});
    if (symbol.empty()) continue;
    std::string type = to_upper_ascii(first_text(quote, {"quoteType"}));
    // Crypto results are limited to dollar pairs: "BTC-USD" is kept and "BTC-EUR" is dropped.
    bool keep = crypto ? (type == "CRYPTOCURRENCY" && ends_with(to_upper_ascii(symbol), "-USD"))
                       : (type == "EQUITY" || type == "ETF");
    if (!keep) continue;
    std::string name = first_text(quote, {"longname", "shortname"});
    results.push_back(Json{{"symbol", symbol},
                           {"name", name.empty() ? symbol : name},
                           {"exchange", first_text(quote, {"exchDisp", "exchange"})},
                           {"type", first_text(quote, {"typeDisp", "quoteType"})},
                           {"market", market_of(symbol, crypto)}});
  }
  return results;
}

std::optional<Json> MarketLookups::index_entry(const std::string& ticker, const std::string& label) {
  YahooQuote quote = yahoo_.quote(ticker);
  std::optional<double> price = quote.last_price;
  std::optional<double> previous = quote.previous_close;
  if (!price) {
    if (quote.closes.empty()) return std::nullopt;
    price = quote.closes.back().close;
    // Price and previous close must come from the same series here, so any previous_close from the
    // quote is replaced. Closes of 100 and 102 give a change of 2 %; a single close gives 0.
    previous = quote.closes.size() >= 2 ? quote.closes[quote.closes.size() - 2].close : *price;
  }
  if (!previous) previous = price;
  double change_pct = *previous == 0 ? 0.0 : (*price - *previous) / *previous * 100.0;
  return Json{{"symbol", ticker}, {"name", label}, {"price", round_to(*price, 2)}, {"change_pct", round_to(change_pct, 2)}};
}

// The mutex is released while the tickers are fetched, so two callers that find the list expired
// may both rebuild it; the later one to finish wins.
Json MarketLookups::get_indices() {
  {
    std::lock_guard lock(indices_mutex_);
    if (indices_ && app_.clock().steady() - indices_built_ < INDICES_TIME_TO_LIVE) return *indices_;
  }
  Json items = Json::array();
  for (const auto& [ticker, label] : index_tickers()) {
    try {
      if (auto entry = index_entry(ticker, label)) items.push_back(std::move(*entry));
    } catch (const std::exception& error) {
      // One failing ticker only loses its own entry; the rest of the strip is still built and
      // cached.
      logger("providers.yahoo")->warn("index {} failed: {}", ticker, short_error_text(error.what(), 120));
    }
  }
  std::lock_guard lock(indices_mutex_);
  // Nothing is stored when every ticker fails, so the next call tries again. Before the first
  // success this returns an empty list.
  if (items.empty()) return last_good_indices_;
  indices_ = items;
  indices_built_ = app_.clock().steady();
  last_good_indices_ = items;
  return items;
}

}  // namespace nuvra
