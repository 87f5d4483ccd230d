#pragma once
// The headless main loop: the thread that calls run() (or pumpFor) runs its jobs and timers.
// post() and stop() from any thread. A Qt-driven main executor later implements RunLoop on the
// Qt event loop instead; code depends only on RunLoop/Executor.

#include <atomic>
#include <thread>

#include "runtime/RunLoop.h"
#include "runtime/WorkQueue.h"

namespace tavrin::runtime {

class EventLoop final : public RunLoop {
 public:
  // The constructing thread is the loop's thread until run() is called from another one.
  explicit EventLoop(const Clock& clock = SystemClock::shared());

  void post(Job job) override;
  bool isCurrent() const override;
  const Clock& clock() const override { return clock_; }
  bool pumpFor(Duration duration) override;

  // Runs jobs until stop(); the calling thread becomes the loop's thread.
  void run();
  void stop();
  // Runs every job that is ready now, without waiting. Returns how many ran.
  std::size_t runPending();

 protected:
  void postAt(MonotonicTime due, Job job) override;

 private:
  const Clock& clock_;
  detail::WorkQueue queue_;
  std::atomic<std::thread::id> thread_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace tavrin::runtime
