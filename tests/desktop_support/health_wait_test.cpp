/*
 * Checks the health probing against a real TestApp, scripted FakeUpstream servers and a port where
 * nothing listens. probe_health gives the verdict of a single request, while wait_for_health goes
 * on probing until one succeeds, its time runs out or it is cancelled.
 */
#include "desktop_support/health_wait.h"

#include <gtest/gtest.h>

#include "desktop_support/port_choice.h"
#include "support/fake_upstream.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// Used where the wait is bound to fail, so that those tests end soon.
const HealthWaitTimings SHORT_WAIT{std::chrono::milliseconds(1500), std::chrono::milliseconds(500),
                                   std::chrono::milliseconds(50)};

TEST(HealthWait, EndsAtTheFirstHealthyAnswer) {
  TestApp test;
  EXPECT_TRUE(probe_health(test.port(), std::chrono::milliseconds(1000)));
  EXPECT_TRUE(wait_for_health(test.port()));
}

TEST(HealthWait, RetriesUntilTheServerAnswers200) {
  FakeUpstream server;
  std::atomic<int> probes{0};
  // Probes 1 and 2 get 503 and probe 3 gets 200. The body says ok each time, so only the status
  // can decide. The counter is atomic because httplib runs handlers on its own threads, and its
  // final value of 3 shows that no probe follows the success.
  server.on("GET", "/api/health", [&](const httplib::Request&, httplib::Response& response) {
    response.status = ++probes < 3 ? 503 : 200;
    response.set_content(R"({"status":"ok"})", "application/json");
  });
  EXPECT_TRUE(wait_for_health(server.port(), {std::chrono::seconds(30), std::chrono::seconds(1), std::chrono::milliseconds(10)}));
  EXPECT_EQ(probes.load(), 3);
}

TEST(HealthWait, GivesUpWhenNothingAnswers) {
  auto port = os_assigned_port();  // released again: nothing listens there
  ASSERT_TRUE(port);
  EXPECT_FALSE(probe_health(*port, std::chrono::milliseconds(500)));
  EXPECT_FALSE(wait_for_health(*port, SHORT_WAIT));

  FakeUpstream failing;
  failing.status("/api/health", 500);
  EXPECT_FALSE(wait_for_health(failing.port(), SHORT_WAIT));
  EXPECT_GE(failing.count("/api/health"), 2) << "a failed probe is followed by another";
}

TEST(HealthWait, ASlowAnswerCountsAsAFailedProbe) {
  FakeUpstream slow;
  slow.json("/api/health", {{"status", "ok"}});
  slow.set_latency(std::chrono::milliseconds(1200));
  // The answer would be healthy, but it comes after 1200 ms and the probe waits only 300.
  EXPECT_FALSE(probe_health(slow.port(), std::chrono::milliseconds(300)));
}

TEST(HealthWait, ACancelledWaitSendsNoProbe) {
  FakeUpstream server;
  server.json("/api/health", {{"status", "ok"}});
  std::atomic<bool> cancelled{true};
  // The flag is set before the call, so it has to be read before the first probe and not just
  // between probes.
  EXPECT_FALSE(wait_for_health(server.port(), {}, &cancelled));
  EXPECT_EQ(server.total(), 0);
}

}  // namespace
}  // namespace nuvra::testing
