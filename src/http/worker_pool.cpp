/*
 * Runs queued jobs on a thread list that grows when jobs outnumber idle workers and shrinks when
 * an added worker waits too long. A worker that times out leaves its id in finished_, and the next
 * enqueue joins it. The counters, queue and lists are guarded by mutex_, which the _locked methods
 * expect to be held.
 */
#include "http/worker_pool.h"

#include <algorithm>

namespace nuvra {

WorkerPool::WorkerPool(std::size_t core, std::size_t max, std::chrono::milliseconds idle_exit)
    : max_(std::max(core, max)), idle_exit_(idle_exit) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < core; ++i) start_thread_locked(false);
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start_thread_locked(bool added) {
  threads_.emplace_back([this, added] { work(added); });
  ++live_;
}

void WorkerPool::join_finished_locked() {
  for (auto id : finished_) {
    auto found = std::find_if(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (found == threads_.end()) continue;
    found->join();  // it has left its loop; only its return is left
    threads_.erase(found);
  }
  finished_.clear();
}

void WorkerPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    join_finished_locked();
    jobs_.push_back(std::move(job));
    // Compared with the queue length, not zero, because a notified worker counts as idle until it
    // wakes: one idle worker and two queued jobs start a thread.
    if (idle_ < jobs_.size() && live_ < max_) start_thread_locked(true);
  }
  ready_.notify_one();
}

void WorkerPool::shutdown() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    // Joining must happen without the mutex, since workers need it to leave. A second call finds
    // an empty list.
    threads.swap(threads_);
    finished_.clear();
  }
  ready_.notify_all();
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

void WorkerPool::work(bool added) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      auto has_work = [this] { return !jobs_.empty() || shutting_down_; };
      ++idle_;
      bool woken = true;
      if (added) {
        woken = ready_.wait_for(lock, idle_exit_, has_work);
      } else {
        ready_.wait(lock, has_work);
      }
      --idle_;
      // Queued jobs go first, even during shutdown.
      if (jobs_.empty() && (shutting_down_ || !woken)) {
        --live_;
        if (!shutting_down_) finished_.push_back(std::this_thread::get_id());
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace nuvra
