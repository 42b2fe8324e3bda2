#include "valuation/holding_views.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>

#include "core/logging.h"
#include "core/numbers.h"
#include "core/text.h"
#include "valuation/fx_rates.h"
#include "valuation/prices.h"

namespace nuvra {
namespace {

constexpr std::size_t MAX_PRICE_THREADS = 8;
constexpr std::size_t SERIAL_HOLDINGS = 2;

// The loaders take an optional holding: the whole portfolio in one query, or the inputs of
// one holding (a write that changed only it).
std::map<std::int64_t, double> load_distributions(Session& session, std::optional<std::int64_t> only) {
  std::map<std::int64_t, double> totals;
  auto statement = session.prepare(
      only ? "SELECT holding_id, SUM(amount_native) AS total FROM transactions WHERE type = 'dividend' AND holding_id = ? "
             "GROUP BY holding_id"
           : "SELECT holding_id, SUM(amount_native) AS total FROM transactions WHERE type = 'dividend' GROUP BY holding_id");
  if (only) statement.bind(1, *only);
  while (statement.step()) totals[statement.get_int("holding_id")] = statement.get_double("total");
  return totals;
}

// Price of each holding's latest snapshot strictly before today (null or 0 stays so: an
// older row is never used instead).
std::map<std::int64_t, std::optional<double>> load_previous_prices(Session& session, CivilDate today,
                                                                   std::optional<std::int64_t> only) {
  std::map<std::int64_t, std::optional<double>> prices;
  auto statement = session.prepare(
      only ? "SELECT s.holding_id AS holding_id, s.price_native AS price_native FROM holding_snapshot s "
             "WHERE s.holding_id = ?2 AND s.snapshot_date = (SELECT MAX(snapshot_date) FROM holding_snapshot "
             "WHERE holding_id = ?2 AND snapshot_date < ?1)"
           : "SELECT s.holding_id AS holding_id, s.price_native AS price_native FROM holding_snapshot s "
             "JOIN (SELECT holding_id, MAX(snapshot_date) AS latest FROM holding_snapshot WHERE snapshot_date < ?1 "
             "GROUP BY holding_id) m ON s.holding_id = m.holding_id AND s.snapshot_date = m.latest");
  statement.bind(1, iso_date(today));
  if (only) statement.bind(2, *only);
  while (statement.step()) prices[statement.get_int("holding_id")] = statement.opt_double("price_native");
  return prices;
}

std::map<std::int64_t, PropertyFigures> load_property_figures(App& app, const ValuationSources& sources, Session& session,
                                                              const std::vector<Holding>& holdings, CivilDate today) {
  const auto& source = sources.property_figures;
  std::vector<std::int64_t> ids;
  for (const auto& holding : holdings) {
    if (holding.asset_type == "real_estate") ids.push_back(holding.id);
  }
  if (!source || ids.empty()) return {};
  return source(app, session, ids, today);
}

std::optional<std::string> load_listing_token(App& app, const ValuationSources& sources) {
  const auto& source = sources.listing_token;
  if (!source) return std::nullopt;
  try {
    return source(app);
  } catch (const std::exception& error) {
    logger("portfolio")->warn("listing token unavailable: {}", error.what());
    return std::nullopt;
  }
}

// Which upstream a holding's price waits for: each has its own throttle, so the pool
// takes holdings of the different upstreams in turn instead of queueing every thread
// behind one throttle while the others idle.
int upstream_lane(const Holding& holding) {
  const std::string& type = holding.asset_type;
  if (type == "mutual_fund") return 1;
  if (type == "thai_equity" || type == "us_equity" || type == "sg_equity" || type == "crypto") return 2;
  if (type == "gold_physical") return 3;
  return 0;  // priced locally
}

std::vector<std::size_t> interleaved_order(const std::vector<Holding>& holdings) {
  std::vector<std::vector<std::size_t>> lanes(4);
  for (std::size_t i = 0; i < holdings.size(); ++i) lanes[upstream_lane(holdings[i])].push_back(i);
  std::vector<std::size_t> order = lanes[0];
  for (std::size_t round = 0; order.size() < holdings.size(); ++round) {
    for (std::size_t lane = 1; lane < lanes.size(); ++lane) {
      if (round < lanes[lane].size()) order.push_back(lanes[lane][round]);
    }
  }
  return order;
}

// Resolves every price on min(8, N) threads while the calling thread runs `alongside`
// (the rate warm-up); a slot stays empty only when cancelled.
std::vector<std::optional<PriceOutcome>> resolve_prices(App& app, const std::vector<Holding>& holdings,
                                                        const std::atomic<bool>* cancel,
                                                        const std::function<void()>& alongside, std::size_t max_threads) {
  std::vector<std::optional<PriceOutcome>> outcomes(holdings.size());
  auto order = interleaved_order(holdings);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      std::size_t position = next.fetch_add(1);
      if (position >= order.size() || (cancel && cancel->load()) || app.stop_requested()) return;
      outcomes[order[position]] = resolve_price(app, holdings[order[position]]);
    }
  };
  std::vector<std::thread> pool;
  std::size_t wanted = std::min(max_threads, holdings.size());
  try {
    for (std::size_t i = 0; i < wanted; ++i) pool.emplace_back(work);
  } catch (const std::system_error& error) {
    logger("portfolio")->warn("price pool could not start ({} of {} threads): {}", pool.size(), wanted, error.what());
  }
  try {
    alongside();
  } catch (const std::exception& error) {
    // The pool's threads must still be joined; a failed warm-up only leaves rates as they were.
    logger("portfolio")->warn("rate warm-up failed: {}", error.what());
  }
  if (pool.empty()) work();  // serial fallback (also for N = 0, which needs no pool)
  for (auto& thread : pool) thread.join();
  return outcomes;
}

struct ViewInputs {
  const std::map<std::int64_t, double>& distributions;
  const std::map<std::int64_t, std::optional<double>>& previous_prices;
  const std::map<std::int64_t, PropertyFigures>& properties;
  const std::optional<std::string>& listing_token;
  const std::string& listing_base_url;
};

std::optional<CivilDate> contract_day(const std::optional<std::string>& text) {
  return text ? parse_iso_date(*text) : std::nullopt;
}

// The columns the view answers for itself: resolved occupancy, net rent and the active
// contract's dates for real estate; no occupancy and no net rent for anything else.
void fill_property_fields(const ViewInputs& inputs, HoldingView& view) {
  Holding& holding = view.holding;
  holding.occupancy_status = resolve_occupancy(holding);
  holding.rent_monthly_net.reset();
  if (holding.asset_type != "real_estate") return;
  holding.rent_monthly_net = 0.0;
  auto figures = inputs.properties.find(holding.id);
  if (figures != inputs.properties.end()) {
    holding.rent_monthly_net = figures->second.rent_monthly_net;
    view.rent_period = figures->second.rent_period;
    if (!holding.lease_start_date) holding.lease_start_date = contract_day(figures->second.lease_start_date);
    if (!holding.lease_end_date) holding.lease_end_date = contract_day(figures->second.lease_end_date);
  }
  if (holding.is_shared.value_or(false) && inputs.listing_token) {
    view.share_url = inputs.listing_base_url + "/" + *inputs.listing_token + "/" + std::to_string(holding.id);
  }
}

void fill_values(const PriceOutcome& outcome, double rate, const ViewInputs& inputs, HoldingView& view) {
  view.fx_to_thb = rate;
  view.price_source = outcome.price_source;
  const Holding& holding = view.holding;
  view.cost_total_native = holding.avg_cost_native * holding.quantity;
  view.cost_total_thb = view.cost_total_native * rate;
  auto distribution = inputs.distributions.find(holding.id);
  view.cumulative_distributions_native = distribution == inputs.distributions.end() ? 0.0 : distribution->second;
  view.cumulative_distributions_thb = view.cumulative_distributions_native * rate;
  if (!outcome.price || !std::isfinite(*outcome.price)) {
    view.error = outcome.error ? std::optional(sanitize_utf8(*outcome.error)) : std::optional<std::string>("no data");
    return;
  }
  double price = *outcome.price;
  view.current_price_native = price;
  view.market_value_native = price * holding.quantity;
  view.market_value_thb = *view.market_value_native * rate;
  view.unrealized_pl_native = *view.market_value_native - view.cost_total_native;
  view.unrealized_pl_thb = *view.market_value_thb - view.cost_total_thb;
  if (view.cost_total_native != 0.0) view.unrealized_pl_pct = *view.unrealized_pl_native / view.cost_total_native * 100.0;
  view.total_return_thb = *view.unrealized_pl_thb + view.cumulative_distributions_thb;
  if (view.cost_total_thb != 0.0) view.total_return_pct = *view.total_return_thb / view.cost_total_thb * 100.0;
  auto previous = inputs.previous_prices.find(holding.id);
  if (previous != inputs.previous_prices.end() && previous->second && is_positive_finite(*previous->second)) {
    view.change_pct_1d = (price - *previous->second) / *previous->second * 100.0;
  }
}

}  // namespace

std::optional<std::string> resolve_occupancy(const Holding& holding) {
  if (holding.asset_type != "real_estate") return std::nullopt;
  const auto& stored = holding.occupancy_status;
  if (stored && (*stored == "rented" || *stored == "self_occupied" || *stored == "vacant")) return stored;
  if (holding.is_occupied == std::optional<bool>(false)) return "vacant";
  return "rented";
}

namespace {

struct LoadedInputs {
  std::map<std::int64_t, double> distributions;
  std::map<std::int64_t, std::optional<double>> previous_prices;
  std::vector<Holding> holdings;  // in answer order
  std::map<std::int64_t, PropertyFigures> properties;
};

// The database work of a recompute, on one short read session: no session stays open
// across the network look-ups (a restore waits for open sessions). `only`: those holdings.
LoadedInputs load_inputs(App& app, const ValuationSources& sources, CivilDate today,
                         const std::vector<std::int64_t>* only) {
  LoadedInputs loaded;
  Session session = app.db().session();
  session.begin_read();
  if (!only) {
    loaded.distributions = load_distributions(session, std::nullopt);
    loaded.previous_prices = load_previous_prices(session, today, std::nullopt);
    loaded.holdings = select_rows<Holding>(session, "ORDER BY asset_type, symbol, id");
  } else {
    for (std::int64_t id : *only) {
      auto holding = find_row<Holding>(session, id);
      if (!holding) continue;  // deleted
      loaded.distributions.merge(load_distributions(session, id));
      loaded.previous_prices.merge(load_previous_prices(session, today, id));
      loaded.holdings.push_back(std::move(*holding));
    }
    std::sort(loaded.holdings.begin(), loaded.holdings.end(), holding_comes_before);
  }
  loaded.properties = load_property_figures(app, sources, session, loaded.holdings, today);
  session.commit();
  return loaded;
}

ComputedViews value_holdings(App& app, const ValuationSources& sources, LoadedInputs loaded,
                             const EffectiveRates* reuse_rates, const std::atomic<bool>* cancel, bool fresh) {
  auto failed = fresh ? FxRateCache::Failed::retry : FxRateCache::Failed::paused;
  auto& rates = app.service<FxRateCache>();
  auto listing_token = load_listing_token(app, sources);
  const std::string& listing_base_url = app.config().listing_service_url;
  ViewInputs inputs{loaded.distributions, loaded.previous_prices, loaded.properties, listing_token, listing_base_url};
  const auto& holdings = loaded.holdings;

  // A full recompute warms the rates beside the price look-ups (rates and prices do not
  // depend on each other); every conversion below comes after both. A recompute of a few
  // holdings converts at the rates the other views were converted at.
  // A few holdings are priced on this thread: starting threads would cost more than it saves.
  std::size_t threads = reuse_rates && holdings.size() <= SERIAL_HOLDINGS ? 0 : MAX_PRICE_THREADS;
  auto outcomes = resolve_prices(
      app, holdings, cancel,
      [&] {
        if (!reuse_rates) rates.refresh_fx(failed);
      },
      threads);
  CurrencyConversion conversion(rates, failed);
  conversion.count_as_asked(warm_currencies());  // asked just now, or by the recompute whose rates are reused
  if (reuse_rates) conversion.use_rates(*reuse_rates);
  ComputedViews computed;
  computed.views.reserve(holdings.size());
  for (std::size_t i = 0; i < holdings.size(); ++i) {
    const Holding& holding = holdings[i];
    HoldingView view;
    view.holding = holding;
    PriceOutcome outcome = outcomes[i].value_or(PriceOutcome{std::nullopt, "unknown", "no data"});
    fill_values(outcome, conversion.to_thb(holding.native_ccy), inputs, view);
    if (outcomes[i]) view.price_stale = price_is_stale(app, holding);
    fill_property_fields(inputs, view);
    computed.views.push_back(std::move(view));
  }
  computed.rates = conversion.used_rates();
  return computed;
}

}  // namespace

bool holding_comes_before(const Holding& a, const Holding& b) {
  if (int order = a.asset_type.compare(b.asset_type)) return order < 0;
  if (int order = a.symbol.compare(b.symbol)) return order < 0;
  return a.id < b.id;
}

ComputedViews compute_holding_views(App& app, const ValuationSources& sources, const std::atomic<bool>* cancel,
                                    bool fresh) {
  CivilDate today = app.clock().today();
  return value_holdings(app, sources, load_inputs(app, sources, today, nullptr), nullptr, cancel, fresh);
}

ComputedViews compute_some_views(App& app, const ValuationSources& sources, const std::vector<std::int64_t>& holding_ids,
                                 const EffectiveRates& rates, const std::atomic<bool>* cancel) {
  CivilDate today = app.clock().today();
  return value_holdings(app, sources, load_inputs(app, sources, today, &holding_ids), &rates, cancel, false);
}

PropertyFigures property_figures_of(App& app, const ValuationSources& sources, Session& session,
                                    std::int64_t holding_id) {
  const auto& source = sources.property_figures;
  if (!source) return {};
  auto figures = source(app, session, {holding_id}, app.clock().today());
  auto found = figures.find(holding_id);
  return found == figures.end() ? PropertyFigures{} : found->second;
}

}  // namespace nuvra
