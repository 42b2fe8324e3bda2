#include "store/wal_checkpointer.h"

#include <pthread.h>

#include <system_error>

#include "core/logging.h"

namespace nuvra {

void WalCheckpointer::attach(sqlite3* connection) { sqlite3_wal_hook(connection, &WalCheckpointer::on_commit, this); }

int WalCheckpointer::on_commit(void* self, sqlite3* connection, const char* database, int pages) {
  auto* checkpointer = static_cast<WalCheckpointer*>(self);
  if (pages >= HARD_PAGES) {
    sqlite3_wal_checkpoint_v2(connection, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (pages >= SOFT_PAGES) {
    checkpointer->request();
  }
  return SQLITE_OK;
}

void WalCheckpointer::request() {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  wanted_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      logger("portfolio_db")->warn("wal-checkpoint thread could not start: {}", error.what());
      return;
    }
  }
  wake_.notify_one();
}

void WalCheckpointer::run() {
  pthread_setname_np(pthread_self(), "wal-checkpoint");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return wanted_ || stopping_; });
    if (stopping_) return;
    wanted_ = false;
    lock.unlock();
    checkpoint_();
    lock.lock();
    ++runs_;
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
  if (thread.joinable()) thread.join();
}

int WalCheckpointer::checkpoints_run() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

}  // namespace nuvra
