// GET /api/health: the liveness probe the launcher waits for. It answers 200 while the
// server runs, so the window opens either way; a database the engine refuses to use is
// reported beside it ({"status":"degraded","database":"down","detail":reason}).
#include "http/router.h"

namespace nuvra {
namespace {

void mount_health(Router& router, App& app) {
  router.get("/api/health", [&app](RequestContext&) {
    if (auto reason = app.db().unavailable_reason()) {
      return Json{{"status", "degraded"}, {"database", "down"}, {"detail", *reason}};
    }
    return Json{{"status", "ok"}};
  });
}

const RouteGroupRegistration registration(10, "health", mount_health);

}  // namespace
}  // namespace nuvra
