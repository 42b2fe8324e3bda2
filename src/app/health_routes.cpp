// GET /api/health: the liveness probe the launcher waits for.
#include "http/router.h"

namespace nuvra {
namespace {

void mount_health(Router& router, App&) {
  router.get("/api/health", [](RequestContext&) { return Json{{"status", "ok"}}; });
}

const RouteGroupRegistration registration(10, "health", mount_health);

}  // namespace
}  // namespace nuvra
