// The sector, look-through and fund-fee endpoints.
#include "analytics/sectors.h"
#include "analytics/sectors_funds.h"
#include "http/router.h"

namespace nuvra {
namespace {

void mount_sectors(Router& router, App& app) {
  router.get("/api/portfolio/sectors", [&app](RequestContext& context) { return sector_breakdown(app, context.db()); });
  router.post("/api/portfolio/sectors/refresh",
              [&app](RequestContext& context) { return refresh_sectors(app, context.db()); });
  router.put("/api/portfolio/sectors/{holding_id}", [&app](RequestContext& context) {
    return set_sector_override(app, context.db(), context.path_int("holding_id"), context.json_value());
  });
  router.del("/api/portfolio/sectors/{holding_id}", [&app](RequestContext& context) {
    return delete_sector_override(app, context.path_int("holding_id"));
  });
  router.get("/api/portfolio/funds/{holding_id}/lookthrough", [&app](RequestContext& context) {
    return holding_lookthrough(app, context.db(), context.path_int("holding_id"));
  });
  router.get("/api/portfolio/funds/insights",
             [&app](RequestContext& context) { return fund_insights(app, context.query_bool("force", false)); });
  router.get("/api/portfolio/funds/ter", [&app](RequestContext&) { return fund_expense_ratios(app); });
}

const RouteGroupRegistration sectors_routes(50, "analytics-sectors", mount_sectors);

}  // namespace
}  // namespace nuvra
