// The daily jobs: a small cron-style scheduler with one background thread, and the three
// jobs of the running program at fixed Bangkok times.
//
// Contract:
// - A daily job fires at its wall-clock time in the scheduler's zone (Asia/Bangkok; UTC
//   when the machine's time-zone database lacks it), read from the App's Clock.
// - One instance per job: a job still running when its next time comes skips that run.
//   Missed runs are merged into one (coalescing); a run may start up to LATE_RUN_GRACE
//   after its time (the computer slept, the process was busy), later than that it counts
//   as missed and the job waits for its next time.
// - Jobs run on threads of their own, concurrently with requests and with each other. A job
//   that throws is logged; it never stops the scheduler or the other jobs.
// - shutdown() stops the timer thread and then waits for running jobs: they use the App,
//   which is torn down right after.
// - Polling: the timer thread wakes at the next job time (at least every 30 s, so a clock
//   change or a wake from sleep is noticed). With NUVRA_SCHEDULER=manual in the
//   environment no timer thread runs and jobs fire only through run_due(), which is how
//   tests drive the scheduler with a manual clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context/app.h"
#include "core/clock.h"

namespace date {
class time_zone;
}

namespace nuvra {

class Scheduler {
 public:
  static constexpr std::chrono::hours LATE_RUN_GRACE{6};

  // `zone` nullptr: UTC.
  Scheduler(const Clock& clock, const date::time_zone* zone);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Every day at hour:minute in the scheduler's zone, first at the next such time after now.
  void add_daily(std::string id, int hour, int minute, std::function<void()> work);
  // Starts the timer thread (`poll` false: none; run_due() fires the jobs).
  void start(bool poll);
  void shutdown();
  // Fires every job whose time has come; returns the ids of the jobs started.
  std::vector<std::string> run_due();
  // Wakes the timer thread to look at the clock again.
  void wake();
  // Waits until no job is running.
  void wait_idle();
  std::optional<Instant> next_run_time(const std::string& id) const;
  // Whether a run of the job is under way (its work may have returned while it still logs).
  bool running(const std::string& id) const;
  bool polling() const { return timer_.joinable(); }

  // The first hour:minute in `zone` (nullptr: UTC) strictly after `after`.
  static Instant next_time(Instant after, int hour, int minute, const date::time_zone* zone);

 private:
  struct Job {
    std::string id;
    int hour = 0, minute = 0;
    std::function<void()> work;
    Instant next_run;
    bool running = false;  // guarded by mutex_
    std::thread worker;
  };
  void launch(Job& job);
  void timer_loop();

  const Clock& clock_;
  const date::time_zone* zone_;
  mutable std::mutex mutex_;  // guards jobs_, each job's state, stopping_
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<std::unique_ptr<Job>> jobs_;
  bool stopping_ = false;
  std::thread timer_;
};

// The program's scheduler (an App service): empty before start_scheduler and after
// stop_scheduler. Jobs and their owners:
//   portfolio_snapshot     17:30  today's snapshot (backfill_today)
//   ad_manager_daily_pull  09:30  the Ad Manager revenue pull hook
//   portfolio_auto_backup  23:55  and once at start: the backup hook (run_scheduled_backup)
// A hook that is not set makes its job log that it was skipped.
class SchedulerService {
 public:
  using Hook = std::function<void(App&)>;

  explicit SchedulerService(App& app);
  ~SchedulerService();

  // Creates the scheduler with the three jobs, runs the backup once on this thread, starts
  // the timer; a second call returns the running scheduler and does nothing else.
  Scheduler& start();
  void stop();
  Scheduler* current();
  // The zone the triggers use, as the start-up log names it ("Asia/Bangkok" or "UTC").
  std::string zone_name() const;

  void set_backup_job(Hook hook);
  void set_ad_manager_pull(Hook hook);

  void run_snapshot_job();
  void run_ad_manager_job();
  void run_backup_job();

 private:
  Hook hook(const Hook& slot);
  // Logs the start, runs the hook (or logs why it was skipped), logs a failure.
  void run_hook_job(const Hook& slot, const char* name, const char* unset_reason);

  App& app_;
  const date::time_zone* zone_;
  std::mutex mutex_;        // guards scheduler_ (held through start and stop)
  std::mutex hooks_mutex_;  // guards the hooks
  std::unique_ptr<Scheduler> scheduler_;
  Hook backup_;
  Hook ad_manager_pull_;
};

Scheduler& start_scheduler(App& app);
void stop_scheduler(App& app);

}  // namespace nuvra
