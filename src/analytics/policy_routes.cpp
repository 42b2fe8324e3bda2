// The investment-policy, rebalancing and health-score endpoints.
#include "analytics/answer_cache.h"
#include "analytics/health.h"
#include "analytics/policy.h"
#include "analytics/sectors.h"
#include "http/router.h"

namespace nuvra {
namespace {

// The handlers hold app by reference, so it has to outlive the router.
void mount_policy(Router& router, App& app) {
  router.get("/api/portfolio/ips", [&app](RequestContext&) { return load_policy(app); });
  router.put("/api/portfolio/ips", [&app](RequestContext& context) { return save_policy(app, context.json_value()); });
  // Both read the views, today's date and side files only (labels without the network).
  router.get("/api/portfolio/rebalance", [&app](RequestContext&) {
    // Joins the day and the policy version, so the string differs once either changes.
    std::string inputs = iso_date(app.clock().today()) + " " + policy_version(app);
    return app.service<AnswerCache>().reply("rebalance", inputs, [&](const auto& views, AnswerLife&) { return rebalance(app, views); });
  });
  router.get("/api/portfolio/health", [&app](RequestContext&) {
    // Health also depends on sector labels, so its string names the sector metadata too: a new
    // override changes this one and leaves the rebalance one as it was.
    std::string inputs = iso_date(app.clock().today()) + " " + policy_version(app) + " " + sector_meta_version(app);
    return app.service<AnswerCache>().reply("health", inputs,
                                            [&](const auto& views, AnswerLife&) { return portfolio_health(app, views); });
  });
}

// Constructing this namespace-scope object hands mount_policy over during static initialization.
const RouteGroupRegistration policy_routes(50, "analytics-policy", mount_policy);

}  // namespace
}  // namespace nuvra
