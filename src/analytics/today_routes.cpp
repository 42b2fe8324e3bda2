// The Today panel endpoint.
#include "analytics/today_panel.h"
#include "http/router.h"

namespace nuvra {
namespace {

void mount_today(Router& router, App& app) {
  router.get("/api/portfolio/today", [&app](RequestContext& context) { return today_panel(app, context.db()); });
}

const RouteGroupRegistration registration(50, "today", mount_today);

}  // namespace
}  // namespace nuvra
