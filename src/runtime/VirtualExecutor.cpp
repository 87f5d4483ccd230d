#include "runtime/VirtualExecutor.h"

#include <cassert>

#include "runtime/Cancellation.h"

namespace tavrin::runtime {

VirtualExecutor::VirtualExecutor()
    : ownClock_(std::make_unique<ManualClock>()), clock_(*ownClock_), thread_(std::this_thread::get_id()) {}

VirtualExecutor::VirtualExecutor(ManualClock& clock) : clock_(clock), thread_(std::this_thread::get_id()) {}

void VirtualExecutor::post(Job job) {
  std::lock_guard lock(mutex_);
  ready_.push_back(std::move(job));
}

void VirtualExecutor::postAt(MonotonicTime due, Job job) {
  std::lock_guard lock(mutex_);
  delayed_.push(due, std::move(job));
  ++delayedCount_;
}

bool VirtualExecutor::isCurrent() const { return std::this_thread::get_id() == thread_; }

std::size_t VirtualExecutor::pendingDelayedCount() {
  std::lock_guard lock(mutex_);
  return delayedCount_;
}

Job VirtualExecutor::takeReady() {
  std::lock_guard lock(mutex_);
  if (ready_.empty()) return {};
  Job job = std::move(ready_.front());
  ready_.pop_front();
  return job;
}

Job VirtualExecutor::takeDue(MonotonicTime until) {
  std::lock_guard lock(mutex_);
  if (delayed_.empty() || delayed_.nextDue() > until) return {};
  const MonotonicTime due = delayed_.nextDue();
  if (due > clock_.monotonicNow()) clock_.advance(due - clock_.monotonicNow());
  --delayedCount_;
  return delayed_.pop();
}

std::size_t VirtualExecutor::runUntilIdle() {
  assert(isCurrent());
  std::size_t count = 0;
  while (Job job = takeReady()) {
    detail::runJob(job);
    ++count;
  }
  return count;
}

void VirtualExecutor::advance(Duration duration) {
  assert(isCurrent());
  const MonotonicTime until = clock_.monotonicNow() + duration;
  runUntilIdle();
  while (Job job = takeDue(until)) {
    detail::runJob(job);
    runUntilIdle();
  }
  if (until > clock_.monotonicNow()) clock_.advance(until - clock_.monotonicNow());
}

bool VirtualExecutor::pumpFor(Duration duration) {
  assert(isCurrent());
  const MonotonicTime until = clock_.monotonicNow() + duration;
  auto step = [](Job& job) {
    detail::runJob(job);
    return !isCancelled();
  };
  for (;;) {
    if (isCancelled()) return false;
    if (Job job = takeReady()) {
      if (!step(job)) return false;
    } else if (Job due = takeDue(until)) {
      if (!step(due)) return false;
    } else {
      break;
    }
  }
  if (until > clock_.monotonicNow()) clock_.advance(until - clock_.monotonicNow());
  return true;
}

}  // namespace tavrin::runtime
