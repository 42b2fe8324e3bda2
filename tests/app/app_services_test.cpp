// App services: created once on first use and destroyed newest first, each still
// reachable while a newer one is torn down (its threads may be finishing work then).
#include <gtest/gtest.h>

#include "support/test_app.h"

namespace nuvra::testing {
namespace {

struct OlderService {
  explicit OlderService(App&) {}
};

OlderService* seen_during_teardown = nullptr;

struct NewerService {
  explicit NewerService(App& app) : app(app) { app.service<OlderService>(); }
  // Stands in for a background thread joined here that still uses an older service.
  ~NewerService() { seen_during_teardown = &app.service<OlderService>(); }
  App& app;
};

TEST(AppServices, ANewerServiceStillFindsTheOlderOnesWhileItIsDestroyed) {
  TestApp test;
  test.app().service<NewerService>();
  OlderService* original = &test.app().service<OlderService>();
  EXPECT_EQ(&test.app().service<NewerService>(), &test.app().service<NewerService>());
  test.app().stop();
  EXPECT_EQ(seen_during_teardown, original);  // not a fresh copy built during the teardown
}

}  // namespace
}  // namespace nuvra::testing
