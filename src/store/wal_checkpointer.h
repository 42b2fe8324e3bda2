// Folding the write-ahead log into the database file off the request threads.
//
// Contract: the pool's connections run with SQLite's automatic checkpoint replaced by a
// commit hook that only counts: once the log holds SOFT_PAGES pages, the "wal-checkpoint"
// thread runs a PASSIVE checkpoint on a pooled connection, under the database's file
// hold, so a commit does not wait for one. After each run the thread waits for SOFT_PAGES
// more pages (or for the log to start over) before it runs again.
//
// The log starts over only when a writer finds it wholly copied, which a passive
// checkpoint never achieves while commits keep arriving faster than it syncs. So once the
// log reaches RESTART_PAGES the run ends with a FULL checkpoint: it holds new writers off
// (briefly) while it copies what was committed during the passive one, and the next writer
// then starts the log over. Should the thread fall behind all the same (a slow disk), a
// commit that finds the log at LIMIT_PAGES waits, up to LIMIT_WAIT, for such a run to end:
// the log stays bounded as it would with SQLite's own checkpoints, which make every such
// commit wait. Should the thread be unable to start, the committing thread checkpoints
// itself at RESTART_PAGES. The thread starts on first need and is joined by stop().
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nuvra {

class WalCheckpointer {
 public:
  static constexpr int SOFT_PAGES = 1000;    // SQLite's own automatic threshold
  static constexpr int RESTART_PAGES = 12000;
  static constexpr int LIMIT_PAGES = 16000;  // about 64 MB of log at 4 KiB pages
  static constexpr std::chrono::seconds LIMIT_WAIT{10};

  // `checkpoint(restart_log)` folds the log of the bound file in (never throws); with
  // `restart_log` it ends with a FULL checkpoint. It returns the frames the log holds, or
  // -1 when it could not run.
  explicit WalCheckpointer(std::function<int(bool restart_log)> checkpoint) : checkpoint_(std::move(checkpoint)) {}
  ~WalCheckpointer() { stop(); }
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Installs the commit hook on a pooled connection.
  void attach(sqlite3* connection);
  void stop();
  int checkpoints_run() const;
  int log_restarts_asked() const;  // runs that ended with a FULL checkpoint

 private:
  static int on_commit(void* self, sqlite3* connection, const char* database, int pages);
  // Whether the thread will run (it is started if need be).
  bool request_locked();
  void wait_for_restart_run(std::unique_lock<std::mutex>& lock);
  void run();

  std::function<int(bool)> checkpoint_;
  mutable std::mutex mutex_;  // guards every member below
  std::condition_variable wake_;
  std::condition_variable done_;  // a run ended
  bool wanted_ = false;
  bool running_ = false;
  bool stopping_ = false;
  int log_pages_ = 0;           // the log's size at the last commit
  int next_at_ = SOFT_PAGES;    // the log size that asks for the next run
  int runs_ = 0;
  int restarts_asked_ = 0;
  std::thread thread_;
};

}  // namespace nuvra
