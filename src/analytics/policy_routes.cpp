// The investment-policy, rebalancing and health-score endpoints.
#include "analytics/health.h"
#include "analytics/policy.h"
#include "http/router.h"

namespace nuvra {
namespace {

void mount_policy(Router& router, App& app) {
  router.get("/api/portfolio/ips", [&app](RequestContext&) { return load_policy(app); });
  router.put("/api/portfolio/ips", [&app](RequestContext& context) { return save_policy(app, context.json_value()); });
  router.get("/api/portfolio/rebalance", [&app](RequestContext&) { return rebalance(app); });
  router.get("/api/portfolio/health", [&app](RequestContext&) { return portfolio_health(app); });
}

const RouteGroupRegistration policy_routes(50, "analytics-policy", mount_policy);

}  // namespace
}  // namespace nuvra
