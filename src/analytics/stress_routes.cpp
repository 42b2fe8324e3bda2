// The stress endpoints: the built-in scenarios (all, or one by key) and a custom shock,
// each over the current holding views.
#include "analytics/stress_scenarios.h"
#include "http/router.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

void mount_stress(Router& router, App& app) {
  router.get("/api/portfolio/stress", [&app](RequestContext& context) {
    auto views = app.service<PortfolioCache>().list_holdings();
    auto scenario = context.query("scenario");
    return scenario ? run_named_scenario(*scenario, views->views) : run_all_scenarios(views->views);
  });
  router.post("/api/portfolio/stress/custom", [&app](RequestContext& context) {
    StressShocks shocks = parse_custom_shocks(context.json_value());
    auto views = app.service<PortfolioCache>().list_holdings();
    return apply_scenario(views->views, shocks);
  });
}

const RouteGroupRegistration stress_routes(50, "stress", mount_stress);

}  // namespace
}  // namespace nuvra
