/*
 * Turns a holding into a price in its own currency by dispatching on its asset type to a provider
 * service, a manual figure or the average cost. The current-price path reports failure inside the
 * outcome: a missing price travels with a source tag and an error text, and an exception is
 * converted to the same shape. The dated path returns a bare optional and logs exceptions instead.
 * Nothing is stored here; the staleness check asks the same providers, so its branches must follow
 * those that pick the price.
 */
#include "valuation/prices.h"

#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "providers/fund_nav_provider.h"
#include "providers/gold_provider.h"
#include "providers/market_data_proxy.h"
#include "providers/quote_provider.h"

namespace nuvra {
namespace {

constexpr const char* GOLD_UNAVAILABLE = "ดึงราคาทองคำไทยไม่ได้";

bool is_listed(const std::string& asset_type) {
  return asset_type == "thai_equity" || asset_type == "us_equity" || asset_type == "sg_equity" ||
         asset_type == "crypto";
}

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// An override of 0 counts as not set, so callers fall back to the average cost instead of valuing
// the holding at nothing.
std::optional<double> nonzero_override(const Holding& holding) {
  auto value = holding.current_price_native_override;
  if (value && *value != 0.0) return value;
  return std::nullopt;
}

PriceOutcome fund_price(App& app, const Holding& holding) {
  PriceOutcome outcome{std::nullopt, "sec_api", std::nullopt};
  if (!has_text(holding.proj_id)) {
    outcome.error = "no proj_id";
    return outcome;
  }
  auto& navs = app.service<FundNavProvider>();
  const std::string& proj_id = *holding.proj_id;
  std::optional<std::string> fund_class = has_text(holding.fund_class_name) ? holding.fund_class_name : std::nullopt;
  auto item = navs.get_latest_nav(proj_id, fund_class);
  // A class without a NAV is retried without a class; "main" skips that second look-up.
  if (!item && fund_class && *fund_class != "main") item = navs.get_latest_nav(proj_id, std::nullopt);
  std::optional<double> nav = item ? FundNavProvider::nav_value(*item) : std::nullopt;
  if (!nav) {
    // The error is asked for under the holding's own class, even when the classless retry was the
    // last call.
    outcome.error = navs.last_nav_error(proj_id, fund_class).value_or("no NAV in window");
    return outcome;
  }
  outcome.price = nav;
  return outcome;
}

PriceOutcome listed_price(App& app, const Holding& holding) {
  auto& quotes = app.service<QuoteProvider>();
  // A zero or negative quote becomes no price, which leads to the error branch below.
  PriceOutcome outcome{positive_or_none(quotes.get_price(holding.symbol)), "yahoo_finance", std::nullopt};
  if (!outcome.price) outcome.error = quotes.last_price_error(holding.symbol).value_or("no data");
  return outcome;
}

PriceOutcome gold_price(App& app, const Holding& holding) {
  auto& gold = app.service<GoldProvider>();
  std::string kind = has_text(holding.gold_kind) ? *holding.gold_kind : "bar";
  PriceOutcome outcome{positive_or_none(gold.thai_gold_buy_baht(kind)), "thai_gold_assoc", std::nullopt};
  if (!outcome.price) outcome.error = gold.last_error().value_or(GOLD_UNAVAILABLE);
  return outcome;
}

PriceOutcome resolve_unguarded(App& app, const Holding& holding) {
  const std::string& type = holding.asset_type;
  if (type == "cash") return {1.0, "identity", std::nullopt};
  if (type == "mutual_fund") return fund_price(app, holding);
  if (is_listed(type)) return listed_price(app, holding);
  if (type == "gold_physical") return gold_price(app, holding);
  if (type == "thai_bond") {
    // The source tag tells the two cases apart: an override of 98.5 gives 98.5 as "manual", while
    // none or 0 gives the average cost as "manual_cost_basis".
    if (auto price = nonzero_override(holding)) return {price, "manual", std::nullopt};
    return {holding.avg_cost_native, "manual_cost_basis", std::nullopt};
  }
  if (type == "real_estate") return {nonzero_override(holding).value_or(holding.avg_cost_native), "manual", std::nullopt};
  return {std::nullopt, "unknown", "unknown asset type"};
}

// Supplies the source tag when an exception has discarded the outcome being built, so these
// strings must match those set in the price functions above.
std::string source_for(const std::string& asset_type) {
  if (asset_type == "mutual_fund") return "sec_api";
  if (is_listed(asset_type)) return "yahoo_finance";
  if (asset_type == "gold_physical") return "thai_gold_assoc";
  return "unknown";
}

// Requires a non-empty proj_id, which the caller checks, since it is dereferenced at once.
std::optional<double> fund_nav_for_date(App& app, const Holding& holding, CivilDate date) {
  QueryParams query = {{"proj_id", *holding.proj_id}};
  if (has_text(holding.fund_class_name)) query.emplace_back("fund_class_name", *holding.fund_class_name);
  query.emplace_back("page_size", "5");
  // The window reaches back five days so a date without a NAV still finds an earlier one: for
  // 2024-03-10 it runs from 2024-03-05 to 2024-03-10.
  query.emplace_back("start_nav_date", iso_date(add_days(date, -5)));
  query.emplace_back("end_nav_date", iso_date(date));
  auto response = app.http().send(
      proxy_request(app, sec_fund_path({"daily-info", "nav"}), std::move(query), std::chrono::seconds(15)));
  if (response.status != 200 || response.transport_failed()) return std::nullopt;
  auto body = parse_json(response.body);
  if (!body) return std::nullopt;
  const Json* newest = nullptr;
  std::string newest_date;
  // Held in a local because `newest` points into it until the return.
  Json items = items_of(*body);
  for (const auto& item : items) {
    const Json* day = json_member(item, "nav_date");
    std::string text = day ? json_text(*day).value_or("") : "";
    // ISO dates sort correctly as text. An undated item counts as "", so any dated one replaces
    // it; on equal dates the first stays.
    if (!newest || text > newest_date) {
      newest = &item;
      newest_date = text;
    }
  }
  return newest ? FundNavProvider::nav_value(*newest) : std::nullopt;
}

}  // namespace

PriceOutcome resolve_price(App& app, const Holding& holding) {
  try {
    return resolve_unguarded(app, holding);
  } catch (const std::exception& error) {
    return {std::nullopt, source_for(holding.asset_type), utf8_prefix(sanitize_utf8(error.what()), 80)};
  }
}

bool price_is_stale(App& app, const Holding& holding) {
  const std::string& type = holding.asset_type;
  if (type == "mutual_fund" && has_text(holding.proj_id)) {
    auto& navs = app.service<FundNavProvider>();
    std::optional<std::string> fund_class = has_text(holding.fund_class_name) ? holding.fund_class_name : std::nullopt;
    // Either entry being stale counts, because the price may have come from the classless
    // fallback.
    return navs.nav_is_stale(*holding.proj_id, fund_class) || navs.nav_is_stale(*holding.proj_id, std::nullopt);
  }
  if (is_listed(type)) return app.service<QuoteProvider>().price_is_stale(holding.symbol);
  if (type == "gold_physical") return app.service<GoldProvider>().gold_is_stale();
  return false;
}

std::optional<double> resolve_nav_for_date(App& app, const Holding& holding, CivilDate date) {
  try {
    const std::string& type = holding.asset_type;
    if (type == "mutual_fund" && has_text(holding.proj_id)) return fund_nav_for_date(app, holding, date);
    // Only the fund branch uses `date`; a listed holding gets the provider's current quote.
    if (is_listed(type)) return positive_or_none(app.service<QuoteProvider>().get_price(holding.symbol));
    if (type == "cash") return 1.0;
  } catch (const std::exception& error) {
    logger("portfolio")->warn("price for {} on {} failed: {}", holding.id, iso_date(date), error.what());
  }
  return std::nullopt;
}

}  // namespace nuvra
