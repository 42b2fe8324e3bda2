// Stopping the program: sleeps on the real clock and outside calls under way end at once,
// and later ones do not start.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/clock.h"
#include "net/http_client.h"
#include "support/fake_upstream.h"

namespace nuvra::testing {
namespace {

using namespace std::chrono;

// The lower bound on the first sleep keeps the later upper bounds meaningful: a sleep_for that
// returned at once from the start would pass those too.
TEST(Stopping, ASleepOnTheSystemClockEndsWhenSleepsAreInterrupted) {
  SystemClock clock;
  auto started = steady_clock::now();
  clock.sleep_for(milliseconds(30));  // an ordinary sleep still lasts
  EXPECT_GE(steady_clock::now() - started, milliseconds(30));
  // The sleeper times itself on its own thread, so the result covers the sleep and not the wait
  // for the future.
  auto sleeping = std::async(std::launch::async, [&] {
    auto begin = steady_clock::now();
    clock.sleep_for(seconds(20));
    return steady_clock::now() - begin;
  });
  std::this_thread::sleep_for(milliseconds(50));
  clock.interrupt_sleeps();
  EXPECT_LT(sleeping.get(), seconds(2));
  started = steady_clock::now();
  clock.sleep_for(seconds(20));  // later sleeps return at once
  EXPECT_LT(steady_clock::now() - started, milliseconds(100));
}

TEST(Stopping, ShutdownEndsATransferUnderWayAndRefusesLaterOnes) {
  FakeUpstream upstream;
  upstream.json("/slow", Json{{"ok", true}});
  upstream.set_latency(milliseconds(1500));
  CurlHttpClient client;
  CurlHttpClient other;  // another client's transfers are not its business
  // Both futures refer to the client and upstream by reference, so these objects have to outlive
  // the calls. The elapsed time is taken around send alone.
  auto call = [&](CurlHttpClient& with) {
    return std::async(std::launch::async, [&] {
      HttpRequest request;
      request.url = upstream.url() + "/slow";
      request.timeout = seconds(20);
      auto begin = steady_clock::now();
      HttpResponse response = with.send(request);
      return std::make_pair(response, steady_clock::now() - begin);
    });
  };
  auto under_way = call(client);
  auto unaffected = call(other);
  // 200 ms lies well inside the 1500 ms latency, so the transfer is still waiting for its answer
  // when shutdown comes.
  std::this_thread::sleep_for(milliseconds(200));
  client.shutdown();
  auto [response, waited] = under_way.get();
  EXPECT_TRUE(response.transport_failed());
  // The bound is below the upstream's latency, so a transfer that merely ran to its normal end
  // would fail here.
  EXPECT_LT(waited, milliseconds(1000));

  HttpRequest later;
  later.url = upstream.url() + "/slow";
  auto begin = steady_clock::now();
  HttpResponse refused = client.send(later);
  EXPECT_EQ(refused.error, "shutting down");
  EXPECT_LT(steady_clock::now() - begin, milliseconds(100));

  auto [answered, other_waited] = unaffected.get();
  EXPECT_EQ(answered.status, 200);
  // The untouched client waits out the full latency, with 100 ms of slack for timing.
  EXPECT_GE(other_waited, milliseconds(1400));
}

}  // namespace
}  // namespace nuvra::testing
