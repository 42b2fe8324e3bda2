// GET /api/system/version (local) and GET /api/system/update-check (always status 200).
#include "http/router.h"
#include "system/update_check.h"

namespace nuvra {
namespace {

void mount_system_version(Router& router, App& app) {
  router.get("/api/system/version", [](RequestContext&) { return version_info(); });
  router.get("/api/system/update-check", [&app](RequestContext&) { return check_for_update(app); });
}

const RouteGroupRegistration registration(20, "system-version", mount_system_version);

}  // namespace
}  // namespace nuvra
