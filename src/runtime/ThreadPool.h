#pragma once
// A fixed set of background threads taking jobs from one FIFO: work off the main loop (voice
// activity passes, model loading, file I/O). Jobs may run in parallel. Any thread may post.
// Destruction runs the jobs already posted, drops pending timers and joins the threads.

#include <thread>
#include <vector>

#include "runtime/Executor.h"
#include "runtime/WorkQueue.h"

namespace tavrin::runtime {

class ThreadPool final : public Executor {
 public:
  explicit ThreadPool(std::size_t threadCount, const Clock& clock = SystemClock::shared());
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(Job job) override;
  bool isCurrent() const override;
  const Clock& clock() const override { return clock_; }

 protected:
  void postAt(MonotonicTime due, Job job) override;

 private:
  void work();

  const Clock& clock_;
  detail::WorkQueue queue_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace tavrin::runtime
