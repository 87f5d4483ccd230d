#pragma once
// Internal to the runtime: the ready queue and the delayed-job heap shared by the real loops
// (EventLoop, ThreadPool), plus the heap alone for virtual time. Any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/Executor.h"

namespace tavrin::runtime::detail {

// Delayed jobs ordered by due time, then by posting order. Not locked.
class DueHeap {
 public:
  void push(MonotonicTime due, Job job);
  bool empty() const { return entries_.empty(); }
  MonotonicTime nextDue() const { return entries_.front().due; }
  Job pop();

 private:
  struct Entry {
    MonotonicTime due;
    std::uint64_t sequence;
    Job job;
  };
  static bool later(const Entry& a, const Entry& b);
  std::vector<Entry> entries_;
  std::uint64_t sequence_ = 0;
};

// A FIFO of ready jobs fed also by due delayed jobs; any number of threads may take from it.
class WorkQueue {
 public:
  explicit WorkQueue(const Clock& clock) : clock_(clock) {}

  void post(Job job);
  void postAt(MonotonicTime due, Job job);
  // The next ready job; waits until one is ready, `deadline` passes (if any), wake() is called
  // (a wake-up before the call counts too) or the queue is closed. Returns an empty job when it
  // stopped waiting without one.
  Job take(std::optional<MonotonicTime> deadline);
  void wake();
  // From now on take() never waits (shutdown).
  void close();
  bool hasReadyWork();
  // When the earliest delayed job comes due; none when there is none.
  std::optional<MonotonicTime> nextDue();
  // Drops every delayed job (used at shutdown).
  void dropDelayed();

 private:
  void promoteDue();  // caller holds mutex_

  const Clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> ready_;     // guarded by mutex_
  DueHeap delayed_;           // guarded by mutex_
  bool wakePending_ = false;  // guarded by mutex_
  bool closed_ = false;       // guarded by mutex_
};

}  // namespace tavrin::runtime::detail
