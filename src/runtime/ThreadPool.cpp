#include "runtime/ThreadPool.h"

#include "runtime/Cancellation.h"

namespace tavrin::runtime {
namespace {
thread_local const ThreadPool* currentPool = nullptr;
}

ThreadPool::ThreadPool(std::size_t threadCount, const Clock& clock) : clock_(clock), queue_(clock) {
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  queue_.dropDelayed();
  stopping_.store(true, std::memory_order_release);
  queue_.close();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::post(Job job) { queue_.post(std::move(job)); }

void ThreadPool::postAt(MonotonicTime due, Job job) {
  if (!stopping_.load(std::memory_order_acquire)) queue_.postAt(due, std::move(job));
}

bool ThreadPool::isCurrent() const { return currentPool == this; }

void ThreadPool::work() {
  currentPool = this;
  for (;;) {
    Job job = queue_.take(std::nullopt);
    if (job) {
      detail::runJob(job);
      continue;
    }
    if (stopping_.load(std::memory_order_acquire)) return;  // closed and drained
  }
}

}  // namespace tavrin::runtime
