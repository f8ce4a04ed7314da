#pragma once
// A few background threads for bridge calls that must not hold the main thread (starting
// the system opener, running a child process to its end).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorant::host {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  /// Finishes the queued tasks, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Runs `task` on one of the threads. Exceptions escaping a task are dropped.
  void submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pelorant::host
