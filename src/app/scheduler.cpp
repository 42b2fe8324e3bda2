/*
 * Fires three daily jobs at fixed local times, each scheduled run on a worker thread of its own,
 * driven by a timer thread or by direct calls to run_due(). SchedulerService creates the
 * Scheduler, registers the jobs and keeps replaceable hooks behind two of them, while Scheduler
 * itself deals only in times, flags and threads. run_due() moves a due job to its next time before
 * launching it, and the worker clears the running flag at its end, which wait_idle() waits for.
 * One mutex guards the job list, those flags and the stop flag. shutdown() has to complete before
 * the App is destroyed, because the jobs use it.
 */
#include "app/scheduler.h"

#include <date/tz.h>

#include <algorithm>

#include "backup/backup_service.h"
#include "core/logging.h"
#include "history/snapshots.h"
#include "valuation/portfolio_cache.h"

namespace nuvra {

namespace {

constexpr std::chrono::seconds LONGEST_SLEEP{30};

std::shared_ptr<spdlog::logger> log() { return logger("scheduler"); }

const date::time_zone* bangkok_zone() {
  try {
    return date::locate_zone("Asia/Bangkok");
  } catch (const std::exception& error) {
    log()->warn("time zone Asia/Bangkok unavailable ({}); daily jobs follow UTC", error.what());
    return nullptr;
  }
}

}  // namespace

// ---- Scheduler ----

Scheduler::Scheduler(const Clock& clock, const date::time_zone* zone) : clock_(clock), zone_(zone) {}

Scheduler::~Scheduler() { shutdown(); }

// Tries the wanted time on the local day of `after`, then on the days that follow. With `after` at
// 10:30 UTC and 17:30 Bangkok (UTC+7) wanted, today's candidate is 10:30 UTC, which is not later,
// so the result is 10:30 UTC tomorrow.
Instant Scheduler::next_time(Instant after, int hour, int minute, const date::time_zone* zone) {
  using namespace std::chrono;
  auto after_seconds = floor<seconds>(after);
  date::local_seconds local = zone ? zone->to_local(after_seconds) : date::local_seconds(after_seconds.time_since_epoch());
  auto day = floor<date::days>(local);
  for (int ahead = 0;; ++ahead) {
    date::local_seconds candidate = day + date::days(ahead) + hours(hour) + minutes(minute);
    // choose::earliest settles local times that a clock change repeats or skips; without it to_sys
    // throws for them.
    sys_seconds instant = zone ? zone->to_sys(candidate, date::choose::earliest) : sys_seconds(candidate.time_since_epoch());
    if (instant > after) return instant;
  }
}

void Scheduler::add_daily(std::string id, int hour, int minute, std::function<void()> work) {
  auto job = std::make_unique<Job>();
  job->id = std::move(id);
  job->hour = hour;
  job->minute = minute;
  job->work = std::move(work);
  job->next_run = next_time(clock_.now(), hour, minute, zone_);
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

// Also clears stopping_, without which run_due() would start nothing after an earlier shutdown().
void Scheduler::start(bool poll) {
  std::lock_guard lock(mutex_);
  stopping_ = false;
  if (poll && !timer_.joinable()) timer_ = std::thread([this] { timer_loop(); });
}

// The flag is set first so that run_due() launches nothing more, and the timer thread is joined
// without the mutex because its loop needs it. After wait_idle() a worker no longer takes the
// mutex, so joining it under the lock cannot deadlock. A job must not call this, as it would wait
// for itself. A second call finds nothing left to join.
void Scheduler::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (timer_.joinable()) timer_.join();
  wait_idle();
  std::lock_guard lock(mutex_);
  for (auto& job : jobs_) {
    if (job->worker.joinable()) job->worker.join();
  }
}

std::vector<std::string> Scheduler::run_due() {
  std::vector<std::string> started;
  std::lock_guard lock(mutex_);
  if (stopping_) return started;
  Instant now = clock_.now();
  for (auto& job : jobs_) {
    if (now < job->next_run) continue;
    auto late = now - job->next_run;
    Instant due = job->next_run;
    // However many times were passed, one run, then the next time after now.
    job->next_run = next_time(now, job->hour, job->minute, zone_);
    // A 09:30 job noticed at 15:30 sharp still runs; noticed at 15:31 it is dropped, and as
    // next_run has already moved on it is not retried.
    if (late > LATE_RUN_GRACE) {
      log()->warn("{}: run of {} missed", job->id, iso_timestamp_utc(due));
      continue;
    }
    if (job->running) {
      log()->warn("{}: previous run still going, this run skipped", job->id);
      continue;
    }
    launch(*job);
    started.push_back(job->id);
  }
  return started;
}

// The caller holds mutex_ and has seen `running` false. The old thread must be joined because
// assigning over a joinable std::thread terminates the process. The captured reference stays valid
// when jobs_ grows, since the vector holds pointers to the jobs.
void Scheduler::launch(Job& job) {
  if (job.worker.joinable()) job.worker.join();  // the previous run has finished
  job.running = true;
  job.worker = std::thread([this, &job] {
    // An exception leaving a thread function would end the whole process, so both handlers are
    // needed.
    try {
      job.work();
    } catch (const std::exception& error) {
      log()->error("{}: failed: {}", job.id, error.what());
    } catch (...) {
      log()->error("{}: failed", job.id);
    }
    {
      // Changed under the mutex so that wait_idle() cannot check the flag and then miss the
      // notification.
      std::lock_guard lock(mutex_);
      job.running = false;
    }
    idle_.notify_all();
  });
}

void Scheduler::wake() { wake_.notify_all(); }

void Scheduler::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] {
    return std::none_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->running; });
  });
}

bool Scheduler::running(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& job) { return job->id == id && job->running; });
}

std::optional<Instant> Scheduler::next_run_time(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& job : jobs_) {
    if (job->id == id) return job->next_run;
  }
  return std::nullopt;
}

void Scheduler::timer_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // run_due() takes the same non-recursive mutex, so it is released here. stopping_ is checked
    // again afterwards because a shutdown() during run_due() notifies while nobody is waiting.
    lock.unlock();
    run_due();
    lock.lock();
    if (stopping_) break;
    Instant now = clock_.now();
    std::chrono::nanoseconds wait = LONGEST_SLEEP;
    for (const auto& job : jobs_) wait = std::min<std::chrono::nanoseconds>(wait, job->next_run - now);
    // With the next job 12 s away the wait is 12 s, with hours to go it is 30 s. A job that came
    // due meanwhile gives zero or less, and the 10 ms floor keeps the loop from spinning.
    wait = std::max<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(10));
    wake_.wait_for(lock, wait);
  }
}

// ---- SchedulerService ----

SchedulerService::SchedulerService(App& app) : app_(app), zone_(bangkok_zone()) {
  // Created first, so it outlives this service's jobs when the App is torn down.
  app_.service<PortfolioCache>();
  backup_ = backup::run_scheduled_backup;
}

SchedulerService::~SchedulerService() { stop(); }

std::string SchedulerService::zone_name() const { return zone_ ? "Asia/Bangkok" : "UTC"; }

Scheduler& SchedulerService::start() {
  std::lock_guard lock(mutex_);
  if (scheduler_) return *scheduler_;
  auto scheduler = std::make_unique<Scheduler>(app_.clock(), zone_);
  scheduler->add_daily("portfolio_snapshot", 17, 30, [this] { run_snapshot_job(); });
  scheduler->add_daily("ad_manager_daily_pull", 9, 30, [this] { run_ad_manager_job(); });
  scheduler->add_daily("portfolio_auto_backup", 23, 55, [this] { run_backup_job(); });
  try {
    // Runs with mutex_ held, so the backup hook must not call start(), stop() or current() on this
    // service.
    run_backup_job();
  } catch (const std::exception& error) {
    log()->error("startup auto-backup: failed: {}", error.what());
  }
  auto mode = app_.config().environment.find("NUVRA_SCHEDULER");
  bool manual = mode != app_.config().environment.end() && mode->second == "manual";
  scheduler->start(!manual);
  scheduler_ = std::move(scheduler);
  log()->info("scheduler started (portfolio-only) — snapshot 17:30 · ad-pull 09:30 · auto-backup 23:55 ({})",
              zone_name());
  return *scheduler_;
}

// Takes the scheduler out under the lock but shuts it down outside it, so a job still finishing
// can call current() and gets nullptr instead of a deadlock.
void SchedulerService::stop() {
  std::unique_ptr<Scheduler> running;
  {
    std::lock_guard lock(mutex_);
    running = std::move(scheduler_);
  }
  if (running) running->shutdown();
}

Scheduler* SchedulerService::current() {
  std::lock_guard lock(mutex_);
  return scheduler_.get();
}

void SchedulerService::set_backup_job(Hook hook) {
  std::lock_guard lock(hooks_mutex_);
  backup_ = std::move(hook);
}

void SchedulerService::set_ad_manager_pull(Hook hook) {
  std::lock_guard lock(hooks_mutex_);
  ad_manager_pull_ = std::move(hook);
}

// Returns a copy, so a hook can be replaced while its previous version is still running, and
// hooks_mutex_ is not held during the work.
SchedulerService::Hook SchedulerService::hook(const Hook& slot) {
  std::lock_guard lock(hooks_mutex_);
  return slot;
}

void SchedulerService::run_snapshot_job() {
  log()->info("portfolio snapshot: starting (cron fired 17:30)");
  try {
    backfill_today(app_);
  } catch (const std::exception& error) {
    log()->error("portfolio snapshot: failed: {}", error.what());
  }
}

void SchedulerService::run_hook_job(const Hook& slot, const char* name, const char* unset_reason) {
  log()->info("{}: starting (cron fired)", name);
  Hook work = hook(slot);
  if (!work) {
    log()->info("{}: skipped ({})", name, unset_reason);
    return;
  }
  try {
    work(app_);
  } catch (const std::exception& error) {
    log()->error("{}: failed: {}", name, error.what());
  }
}

void SchedulerService::run_ad_manager_job() { run_hook_job(ad_manager_pull_, "ad_manager pull", "not configured"); }

void SchedulerService::run_backup_job() {
  run_hook_job(backup_, "portfolio auto-backup", "backups are not available in this build");
}

Scheduler& start_scheduler(App& app) { return app.service<SchedulerService>().start(); }

void stop_scheduler(App& app) { app.service<SchedulerService>().stop(); }

namespace {
const StartupTaskRegistration scheduler_task(30, "scheduler", [](App& app) { start_scheduler(app); });
}  // namespace

}  // namespace nuvra
