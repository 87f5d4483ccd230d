#pragma once
// Virtual time for tests: nothing runs until the test says so, and time moves only through
// advance(). A 60 s heartbeat or a 30 s watchdog is tested in microseconds without sleeping.
// Jobs run on the thread calling runUntilIdle/advance/pumpFor (the creating thread, which is
// the one isCurrent() reports); post() may come from any thread.

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/RunLoop.h"
#include "runtime/WorkQueue.h"

namespace tavrin::runtime {

class VirtualExecutor final : public RunLoop {
 public:
  // With a clock of its own, or sharing one with the code under test.
  VirtualExecutor();
  explicit VirtualExecutor(ManualClock& clock);

  void post(Job job) override;
  bool isCurrent() const override;
  const Clock& clock() const override { return clock_; }
  ManualClock& manualClock() { return clock_; }

  // Runs ready jobs, including those they post, until none is left. Returns how many ran.
  std::size_t runUntilIdle();
  // Moves time forward by `duration`, firing due timers and delayed jobs in time order (the
  // clock reads each one's due time while it runs) and draining ready jobs after each.
  void advance(Duration duration);
  // As advance(), but stops early (returning false) once the current task is cancelled.
  bool pumpFor(Duration duration) override;
  // Delayed jobs and timer firings still queued (invalidated timers count until they come due).
  std::size_t pendingDelayedCount();

 protected:
  void postAt(MonotonicTime due, Job job) override;

 private:
  Job takeReady();
  Job takeDue(MonotonicTime until);

  std::unique_ptr<ManualClock> ownClock_;
  ManualClock& clock_;
  std::thread::id thread_;
  std::mutex mutex_;
  std::deque<Job> ready_;         // guarded by mutex_
  detail::DueHeap delayed_;       // guarded by mutex_
  std::size_t delayedCount_ = 0;  // guarded by mutex_
};

}  // namespace tavrin::runtime
