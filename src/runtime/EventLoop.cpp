#include "runtime/EventLoop.h"

#include <cassert>
#include <stop_token>

#include "runtime/Cancellation.h"

namespace tavrin::runtime {

EventLoop::EventLoop(const Clock& clock)
    : clock_(clock), queue_(clock), thread_(std::this_thread::get_id()) {}

void EventLoop::post(Job job) { queue_.post(std::move(job)); }

void EventLoop::postAt(MonotonicTime due, Job job) { queue_.postAt(due, std::move(job)); }

bool EventLoop::isCurrent() const {
  return thread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void EventLoop::run() {
  thread_.store(std::this_thread::get_id(), std::memory_order_release);
  while (!stopRequested_.exchange(false, std::memory_order_acq_rel)) {
    Job job = queue_.take(std::nullopt);
    if (job) detail::runJob(job);
  }
}

void EventLoop::stop() {
  stopRequested_.store(true, std::memory_order_release);
  queue_.wake();
}

std::size_t EventLoop::runPending() {
  assert(isCurrent());
  std::size_t count = 0;
  while (queue_.hasReadyWork()) {
    Job job = queue_.take(clock_.monotonicNow());
    if (!job) break;
    detail::runJob(job);
    ++count;
  }
  return count;
}

bool EventLoop::pumpFor(Duration duration) {
  assert(isCurrent());
  const std::stop_token token = currentStopToken();
  const std::stop_callback wakeOnCancel(token, [this] { queue_.wake(); });
  const MonotonicTime deadline = clock_.monotonicNow() + duration;
  while (!token.stop_requested()) {
    if (clock_.monotonicNow() >= deadline) return true;
    Job job = queue_.take(deadline);
    if (job) detail::runJob(job);
  }
  return false;
}

}  // namespace tavrin::runtime
