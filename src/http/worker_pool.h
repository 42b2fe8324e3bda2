// The server's worker threads. The HTTP library keeps a connection on one worker for the
// connection's whole life (while it waits for the next request of a keep-alive connection,
// or for the rest of a slowly sent request), so a fixed pool is used up by a few idle or
// slow clients and every other request then waits in the queue.
//
// Contract: `core` threads always run; a connection that arrives while no worker is idle
// gets a new thread at once, up to `max` threads in all, and such an added thread ends
// after `idle_exit` without work. Connections beyond `max` busy workers wait in order.
// shutdown() lets the workers finish what is queued and joins every thread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace nuvra {

class WorkerPool : public httplib::TaskQueue {
 public:
  WorkerPool(std::size_t core, std::size_t max, std::chrono::milliseconds idle_exit);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;
  std::size_t thread_count() const;

 private:
  void start_thread_locked(bool added);
  void join_finished_locked();
  void work(bool added);

  const std::size_t max_;
  const std::chrono::milliseconds idle_exit_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // added threads that have ended, still to be joined
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool shutting_down_ = false;
};

}  // namespace nuvra
