#include "runtime/WorkQueue.h"

#include <algorithm>

namespace tavrin::runtime::detail {

bool DueHeap::later(const Entry& a, const Entry& b) {
  return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
}

void DueHeap::push(MonotonicTime due, Job job) {
  entries_.push_back(Entry{due, sequence_++, std::move(job)});
  std::push_heap(entries_.begin(), entries_.end(), later);
}

Job DueHeap::pop() {
  std::pop_heap(entries_.begin(), entries_.end(), later);
  Job job = std::move(entries_.back().job);
  entries_.pop_back();
  return job;
}

// Notifying under the lock: once a taker can see the job, the poster is done with the
// queue, so a job that ends the queue's owner cannot outlive a notify in flight.
void WorkQueue::post(Job job) {
  std::lock_guard lock(mutex_);
  ready_.push_back(std::move(job));
  changed_.notify_one();
}

void WorkQueue::postAt(MonotonicTime due, Job job) {
  std::lock_guard lock(mutex_);
  delayed_.push(due, std::move(job));
  changed_.notify_all();  // a sleeping taker may need an earlier wake-up
}

void WorkQueue::promoteDue() {
  const MonotonicTime now = clock_.monotonicNow();
  while (!delayed_.empty() && delayed_.nextDue() <= now) ready_.push_back(delayed_.pop());
}

Job WorkQueue::take(std::optional<MonotonicTime> deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    promoteDue();
    if (!ready_.empty()) {
      Job job = std::move(ready_.front());
      ready_.pop_front();
      return job;
    }
    if (closed_) return {};
    if (wakePending_) {
      wakePending_ = false;
      return {};
    }
    const MonotonicTime now = clock_.monotonicNow();
    std::optional<MonotonicTime> until = deadline;
    if (!delayed_.empty() && (!until || delayed_.nextDue() < *until)) until = delayed_.nextDue();
    if (!until) {
      changed_.wait(lock);
    } else if (*until <= now) {
      if (deadline && *deadline <= now) return {};
    } else {
      changed_.wait_for(lock, *until - now);
    }
  }
}

void WorkQueue::wake() {
  {
    std::lock_guard lock(mutex_);
    wakePending_ = true;
  }
  changed_.notify_all();
}

void WorkQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool WorkQueue::hasReadyWork() {
  std::lock_guard lock(mutex_);
  promoteDue();
  return !ready_.empty();
}

std::optional<MonotonicTime> WorkQueue::nextDue() {
  std::lock_guard lock(mutex_);
  if (delayed_.empty()) return std::nullopt;
  return delayed_.nextDue();
}

void WorkQueue::dropDelayed() {
  DueHeap dropped;
  std::lock_guard lock(mutex_);
  std::swap(dropped, delayed_);
}

}  // namespace tavrin::runtime::detail
