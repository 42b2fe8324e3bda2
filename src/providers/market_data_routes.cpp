// Market-data endpoints under /api/portfolio: Thai gold prices and history, ticker and
// crypto search, the index strip and the fund register search. Thin handlers: parameters
// are checked by the RequestContext (422), the work is the providers'.
#include "http/router.h"
#include "providers/fund_master.h"
#include "providers/gold_provider.h"
#include "providers/quote_provider.h"

namespace nuvra {
namespace {

// The error must be read after thai_gold_prices, which sets it. Failure is returned as a JSON
// object with an `error` key, not thrown, and the default text covers the case where no error is
// recorded.
Json gold_prices(RequestContext& context) {
  auto& gold = context.app().service<GoldProvider>();
  if (auto prices = gold.thai_gold_prices()) return *prices;
  return Json{{"error", gold.last_error().value_or("ดึงราคาทองไม่ได้")}};
}

Json gold_history(RequestContext& context) {
  // Defaults to 90 days and accepts 7 to 365. The value is echoed in the reply, since the series
  // can hold fewer rows than were asked for.
  auto days = context.query_int("days", 90, 7, 365);
  return Json{{"days", days},
              {"series", context.app().service<QuoteProvider>().thai_gold_baht_history(static_cast<int>(days))}};
}

// Serves both search routes; `crypto` selects which kinds of instrument are kept from the same
// upstream search.
Json ticker_search(RequestContext& context, bool crypto) {
  std::string query = context.query_text("q", std::nullopt, 1, 40);
  auto limit = context.query_int("limit", 12, 1, 25);
  return Json{{"results", context.app().service<MarketLookups>().search(query, static_cast<int>(limit), crypto)}};
}

Json indices(RequestContext& context) { return Json{{"items", context.app().service<MarketLookups>().get_indices()}}; }

Json fund_search(RequestContext& context) {
  std::string query = context.query_text("q", std::nullopt, 1, 80);
  auto limit = context.query_int("limit", 15, 1, 50);
  bool only_active = context.query_bool("only_active", true);
  Json results = search_funds(context.db(), query, static_cast<int>(limit), only_active);
  // The seeding flag lets the client tell a register that is still being filled from a search that
  // truly found nothing.
  return Json{{"results", std::move(results)}, {"seeding", context.app().service<FundMasterSeeder>().is_seeding()}};
}

void mount_market_data(Router& router, App&) {
  router.get("/api/portfolio/gold-prices", gold_prices);
  router.get("/api/portfolio/gold-history", gold_history);
  // The router's handlers take only the context, so these lambdas fix the `crypto` argument for
  // each path.
  router.get("/api/portfolio/stock-search", [](RequestContext& context) { return ticker_search(context, false); });
  router.get("/api/portfolio/crypto-search", [](RequestContext& context) { return ticker_search(context, true); });
  router.get("/api/portfolio/indices", indices);
  router.get("/api/portfolio/fund-search", fund_search);
}

// Constructing this namespace-scope object registers the group; nothing in this file calls
// mount_market_data directly.
const RouteGroupRegistration registration(50, "market-data", mount_market_data);

}  // namespace
}  // namespace nuvra
