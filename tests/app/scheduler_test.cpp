// The daily jobs driven by the manual clock: each fires at its Bangkok time, missed runs
// merge into one, a failing job stops nothing else, and the scheduler starts once.
#include <gtest/gtest.h>

#include <atomic>
#include <date/tz.h>

#include "app/scheduler.h"
#include "store/database.h"
#include "support/test_app.h"

namespace nuvra::testing {
namespace {

using namespace std::chrono;

// 2026-05-21 09:00 in Bangkok (02:00 UTC).
const Instant MORNING = date::sys_days{date::year{2026} / 5 / 21} + hours(2);

Instant bangkok(int day, int hour, int minute) {
  return date::sys_days{date::year{2026} / 5 / day} + hours(hour - 7) + minutes(minute);
}

struct Counters {
  std::atomic<int> backups{0}, pulls{0};
};

class SchedulerTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestApp> test;
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();

  void SetUp() override {
    TestAppOptions options;
    options.start = false;
    options.now = MORNING;
    test = std::make_unique<TestApp>(options);
    auto seen = counters;
    service().set_backup_job([seen](App&) { seen->backups++; });
    service().set_ad_manager_pull([seen](App&) {
      seen->pulls++;
      throw std::runtime_error("revenue service down");
    });
    test->app().start();  // starts the scheduler (and its start-up backup)
  }

  SchedulerService& service() { return test->app().service<SchedulerService>(); }
  Scheduler& scheduler() { return *service().current(); }

  std::vector<std::string> advance_to(Instant instant) {
    test->clock().set(instant);
    auto started = scheduler().run_due();
    scheduler().wait_idle();
    return started;
  }

  int snapshot_rows() {
    Session session = test->app().db().session();
    auto statement = session.prepare("SELECT COUNT(*) AS n FROM portfolio_snapshot");
    statement.step();
    return static_cast<int>(statement.get_int("n"));
  }
};

TEST_F(SchedulerTest, EachJobFiresAtItsBangkokTime) {
  ASSERT_NE(service().current(), nullptr);
  EXPECT_EQ(service().zone_name(), "Asia/Bangkok");
  EXPECT_EQ(counters->backups, 1);  // at start-up, before any request
  EXPECT_EQ(scheduler().next_run_time("ad_manager_daily_pull"), bangkok(21, 9, 30));
  EXPECT_EQ(scheduler().next_run_time("portfolio_snapshot"), bangkok(21, 17, 30));
  EXPECT_EQ(scheduler().next_run_time("portfolio_auto_backup"), bangkok(21, 23, 55));

  struct Step {
    Instant at;
    std::vector<std::string> fired;
  };
  const Step steps[] = {
      {bangkok(21, 9, 29), {}},
      {bangkok(21, 9, 30), {"ad_manager_daily_pull"}},
      {bangkok(21, 9, 45), {}},
      {bangkok(21, 17, 30) + seconds(5), {"portfolio_snapshot"}},
      {bangkok(21, 23, 54), {}},
      {bangkok(21, 23, 55), {"portfolio_auto_backup"}},
      {bangkok(22, 9, 30), {"ad_manager_daily_pull"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(iso_timestamp_utc(step.at));
    EXPECT_EQ(advance_to(step.at), step.fired);
  }
  EXPECT_EQ(counters->pulls, 2);
  EXPECT_EQ(counters->backups, 2);
  EXPECT_EQ(snapshot_rows(), 1);
  EXPECT_EQ(scheduler().next_run_time("portfolio_snapshot"), bangkok(22, 17, 30));
}

TEST_F(SchedulerTest, AFailingSnapshotDoesNotStopTheBackup) {
  Session(test->app().db().session()).exec("DROP TABLE portfolio_snapshot");
  EXPECT_EQ(advance_to(bangkok(21, 17, 30)), std::vector<std::string>{"portfolio_snapshot"});
  EXPECT_EQ(advance_to(bangkok(21, 23, 55)), std::vector<std::string>{"portfolio_auto_backup"});
  EXPECT_EQ(counters->backups, 2);
  // The next day's run still comes.
  EXPECT_EQ(scheduler().next_run_time("portfolio_snapshot"), bangkok(22, 17, 30));
}

TEST_F(SchedulerTest, MissedRunsMergeIntoOneAndLongMissedOnesWaitForTheNextTime) {
  // Two hours after 23:55: one backup (the snapshot's time was passed by more than the grace).
  auto fired = advance_to(bangkok(22, 1, 55));
  EXPECT_EQ(fired, std::vector<std::string>{"portfolio_auto_backup"});
  EXPECT_EQ(counters->backups, 2);
  // Days later: every job's last time is far behind; nothing runs, each waits for its next time.
  EXPECT_TRUE(advance_to(bangkok(25, 18, 0)).empty());
  EXPECT_EQ(scheduler().next_run_time("portfolio_auto_backup"), bangkok(25, 23, 55));
  EXPECT_EQ(scheduler().next_run_time("ad_manager_daily_pull"), bangkok(26, 9, 30));
}

TEST_F(SchedulerTest, ASecondStartStartsNothing) {
  Scheduler* first = service().current();
  Scheduler& again = start_scheduler(test->app());
  EXPECT_EQ(&again, first);
  EXPECT_EQ(counters->backups, 1);
  stop_scheduler(test->app());
  EXPECT_EQ(service().current(), nullptr);
  stop_scheduler(test->app());  // nothing running: nothing to do
  start_scheduler(test->app());
  EXPECT_EQ(counters->backups, 2);
}

TEST(SchedulerClock, OneInstancePerJobAndTheTimerThreadFollowsTheClock) {
  ManualClock clock(MORNING);
  Scheduler scheduler(clock, date::locate_zone("Asia/Bangkok"));
  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<int> runs{0}, failures{0};
  scheduler.add_daily("slow", 9, 30, [&] {
    runs++;
    std::lock_guard wait(gate);
  });
  scheduler.add_daily("fails", 9, 30, [&] {
    failures++;
    throw std::runtime_error("broken");
  });
  scheduler.start(true);
  EXPECT_TRUE(scheduler.polling());
  clock.set(bangkok(21, 9, 30));
  scheduler.wake();
  // The failing run counts itself before it throws and is over only once it has logged.
  for (int i = 0; i < 500 && (runs < 1 || failures < 1 || scheduler.running("fails")); ++i) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(scheduler.running("slow"));
  // The next day, the slow run still holds: it is skipped, the failing job runs again.
  clock.set(bangkok(22, 9, 30));
  EXPECT_EQ(scheduler.run_due(), std::vector<std::string>{"fails"});
  hold.unlock();
  scheduler.wait_idle();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(failures, 2);
  scheduler.shutdown();
}

TEST(SchedulerClock, WithoutAZoneTriggersFollowUtc) {
  EXPECT_EQ(Scheduler::next_time(MORNING, 17, 30, nullptr), date::sys_days{date::year{2026} / 5 / 21} + hours(17) + minutes(30));
  EXPECT_EQ(Scheduler::next_time(bangkok(21, 17, 30), 17, 30, date::locate_zone("Asia/Bangkok")), bangkok(22, 17, 30));
}

}  // namespace
}  // namespace nuvra::testing
