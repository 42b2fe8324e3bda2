// The core-satellite split and bond analytics endpoints.
#include "analytics/bonds_analytics.h"
#include "analytics/core_satellite_split.h"
#include "http/router.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {
namespace {

// The reads take holdings from the payload cache, while the two writes touch only the override
// file. The split reads that file on each request, so a changed bucket shows without any change to
// the cached valuation.
void mount_core_satellite_and_bonds(Router& router, App& app) {
  const std::string base = "/api/portfolio";
  router.get(base + "/core-satellite", [&app](RequestContext&) {
    return core_satellite_split(app, app.service<PortfolioCache>().list_holdings()->views);
  });
  router.put(base + "/core-satellite/{holding_id}", [&app](RequestContext& context) {
    return set_bucket(app, context.path_int("holding_id"), context.json_body());
  });
  router.del(base + "/core-satellite/{holding_id}",
             [&app](RequestContext& context) { return clear_bucket(app, context.path_int("holding_id")); });
  router.get(base + "/bonds/analytics", [&app](RequestContext&) {
    // The date is passed in from the app's clock, so the analytics follow that clock and not the
    // system's.
    return bonds_analytics(app.service<PortfolioCache>().list_holdings()->views, app.clock().today());
  });
}

const RouteGroupRegistration registration(50, "core-satellite-bonds", mount_core_satellite_and_bonds);

}  // namespace
}  // namespace nuvra
