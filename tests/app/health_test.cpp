/*
 * Checks that the health endpoint answers while start-up work is still going on. A start-up task
 * registered for the whole test program acts only when NUVRA_TEST_SLOW_START is in the
 * environment, and then starts a thread that blocks until release(). The test waits for that
 * thread, asks for the health answer, and finds the thread still blocked afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "support/test_app.h"

namespace nuvra::testing {
namespace {

// Background start-up work that runs until the test lets it finish.
class SlowBackgroundWork {
 public:
  explicit SlowBackgroundWork(App&) {}
  ~SlowBackgroundWork() {
    // Releasing before the join matters when an assertion ends the test early: the thread would
    // otherwise block forever and the join with it.
    release();
    if (thread_.joinable()) thread_.join();
  }
  void start() {
    thread_ = std::thread([this] {
      running = true;
      std::unique_lock lock(mutex_);
      // The predicate covers a release() that came before this wait, whose notification would
      // otherwise be lost.
      released_.wait(lock, [this] { return done_; });
      running = false;
    });
  }
  void release() {
    std::lock_guard lock(mutex_);
    done_ = true;
    released_.notify_all();
  }
  std::atomic<bool> running{false};

 private:
  std::mutex mutex_;  // guards done_
  std::condition_variable released_;
  bool done_ = false;
  std::thread thread_;
};

const StartupTaskRegistration slow_start(1000, "test-slow-background", [](App& app) {
  if (app.config().environment.count("NUVRA_TEST_SLOW_START")) app.service<SlowBackgroundWork>().start();
});

TEST(Health, AnswersWhileStartupWorkRunsInTheBackground) {
  TestAppOptions options;
  options.environment = {{"NUVRA_TEST_SLOW_START", "1"}};
  TestApp test(options);
  auto& work = test.app().service<SlowBackgroundWork>();
  while (!work.running) std::this_thread::yield();
  auto reply = test.get("/api/health");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(body_of(reply), (Json{{"status", "ok"}}));
  EXPECT_TRUE(work.running);  // still busy: the answer did not wait for it
  work.release();
}

}  // namespace
}  // namespace nuvra::testing
