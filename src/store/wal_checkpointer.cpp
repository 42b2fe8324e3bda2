#include "store/wal_checkpointer.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "core/logging.h"

namespace nuvra {

void WalCheckpointer::attach(sqlite3* connection) { sqlite3_wal_hook(connection, &WalCheckpointer::on_commit, this); }

int WalCheckpointer::on_commit(void* self, sqlite3* connection, const char* database, int pages) {
  auto* checkpointer = static_cast<WalCheckpointer*>(self);
  bool run_here = false;
  {
    std::unique_lock lock(checkpointer->mutex_);
    if (pages < checkpointer->log_pages_) checkpointer->next_at_ = SOFT_PAGES;  // the log started over
    checkpointer->log_pages_ = pages;
    if (pages >= checkpointer->next_at_ || pages >= LIMIT_PAGES) {
      bool queued = checkpointer->request_locked();
      run_here = !queued && pages >= RESTART_PAGES;
      if (queued && pages >= LIMIT_PAGES) checkpointer->wait_for_restart_run(lock);
    }
  }
  if (run_here) sqlite3_wal_checkpoint_v2(connection, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

void WalCheckpointer::wait_for_restart_run(std::unique_lock<std::mutex>& lock) {
  // A run already under way may have begun as a passive one: the run after it restarts.
  int target = runs_ + (running_ ? 2 : 1);
  done_.wait_for(lock, LIMIT_WAIT, [&] { return runs_ >= target || stopping_; });
}

bool WalCheckpointer::request_locked() {
  if (stopping_) return false;
  wanted_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      logger("portfolio_db")->warn("wal-checkpoint thread could not start: {}", error.what());
      wanted_ = false;
      return false;
    }
  }
  wake_.notify_one();
  return true;
}

void WalCheckpointer::run() {
  pthread_setname_np(pthread_self(), "wal-checkpoint");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return wanted_ || stopping_; });
    if (stopping_) return;
    wanted_ = false;
    running_ = true;
    bool restart_log = log_pages_ >= RESTART_PAGES;
    int started_at = log_pages_;
    lock.unlock();
    int log_frames = checkpoint_(restart_log);
    lock.lock();
    running_ = false;
    ++runs_;
    if (restart_log) ++restarts_asked_;
    done_.notify_all();
    // Not again before the log has grown by another SOFT_PAGES (a run that failed waits as
    // long), unless it started over meanwhile, which the commit hook has seen.
    int seen = log_frames >= 0 ? log_frames : started_at;
    if (log_pages_ >= seen) next_at_ = std::max(next_at_, seen + SOFT_PAGES);
    // Asked for by commits this run already saw; not if one waits at the limit.
    if (log_pages_ < next_at_ && log_pages_ < LIMIT_PAGES) wanted_ = false;
  }
}

void WalCheckpointer::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  done_.notify_all();
  if (thread.joinable()) thread.join();
}

int WalCheckpointer::checkpoints_run() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

int WalCheckpointer::log_restarts_asked() const {
  std::lock_guard lock(mutex_);
  return restarts_asked_;
}

}  // namespace nuvra
