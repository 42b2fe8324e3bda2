// Folding the write-ahead log into the database file off the request threads.
//
// Contract: the pool's connections run with SQLite's automatic checkpoint replaced by a
// commit hook (note_commit) that only counts: once the log holds SOFT_PAGES pages, the
// "wal-checkpoint" thread runs a PASSIVE checkpoint on a connection of its own, under the
// database's file hold, so a commit never waits for one. The log's size stays bounded:
// should it reach HARD_PAGES (the thread cannot keep up, or readers pin it), the
// committing thread checkpoints itself, as SQLite would. The thread starts on first need
// and is joined by stop().
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nuvra {

class WalCheckpointer {
 public:
  static constexpr int SOFT_PAGES = 1000;   // SQLite's own automatic threshold
  static constexpr int HARD_PAGES = 16000;  // about 64 MB of log at 4 KiB pages

  // `checkpoint` folds the log of the bound file in (on its own connection, never throws).
  explicit WalCheckpointer(std::function<void()> checkpoint) : checkpoint_(std::move(checkpoint)) {}
  ~WalCheckpointer() { stop(); }
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Installs the commit hook on a pooled connection.
  void attach(sqlite3* connection);
  void stop();
  int checkpoints_run() const;

 private:
  static int on_commit(void* self, sqlite3* connection, const char* database, int pages);
  void request();
  void run();

  std::function<void()> checkpoint_;
  mutable std::mutex mutex_;  // guards wanted_, stopping_, thread_ and runs_
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stopping_ = false;
  int runs_ = 0;
  std::thread thread_;
};

}  // namespace nuvra
