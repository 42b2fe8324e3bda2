// GET/PUT /api/portfolio/app-settings.
#include "http/router.h"
#include "settings/settings_service.h"

namespace nuvra {
namespace {

// Both handlers capture app by reference, so the App must outlive the router that holds them.
void mount_settings(Router& router, App& app) {
  router.get("/api/portfolio/app-settings", [&app](RequestContext&) { return app.settings().get(); });
  router.put("/api/portfolio/app-settings", [&app](RequestContext& context) {
    return update_app_settings(app.settings(), context.json_body());
  });
}

// Constructing this object during static initialisation hands mount_settings over; nothing else
// here refers to it.
const RouteGroupRegistration registration(50, "app-settings", mount_settings);

}  // namespace
}  // namespace nuvra
