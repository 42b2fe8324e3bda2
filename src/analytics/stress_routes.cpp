// The stress endpoints: the built-in scenarios (all, or one by key) and a custom shock,
// each over the current holding views.
#include "analytics/answer_cache.h"
#include "analytics/stress_scenarios.h"
#include "http/router.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

void mount_stress(Router& router, App& app) {
  // Stress answers are functions of the views and the shocks alone.
  router.get("/api/portfolio/stress", [&app](RequestContext& context) {
    auto scenario = context.query("scenario");
    std::string inputs = scenario ? "scenario " + *scenario : "all";
    return app.service<AnswerCache>().reply("stress", inputs, [&](const auto& views, AnswerLife&) {
      return scenario ? run_named_scenario(*scenario, views->views) : run_all_scenarios(views->views);
    });
  });
  router.post("/api/portfolio/stress/custom", [&app](RequestContext& context) {
    StressShocks shocks = parse_custom_shocks(context.json_value());
    return app.service<AnswerCache>().reply("custom stress", shocks_key(shocks), [&](const auto& views, AnswerLife&) {
      return apply_scenario(views->views, shocks);
    });
  });
}

const RouteGroupRegistration stress_routes(50, "stress", mount_stress);

}  // namespace
}  // namespace nuvra
