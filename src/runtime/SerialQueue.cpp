#include "runtime/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "runtime/Cancellation.h"

namespace tavrin::runtime {
namespace {

// The serial queues whose work is running on this thread, innermost first (sync() nests).
struct QueueFrame {
  const SerialQueue::State* queue;
  const QueueFrame* outer;
};
thread_local const QueueFrame* innermostFrame = nullptr;

class FrameScope {
 public:
  explicit FrameScope(const SerialQueue::State* queue) : frame_{queue, innermostFrame} {
    innermostFrame = &frame_;
  }
  ~FrameScope() { innermostFrame = frame_.outer; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  QueueFrame frame_;
};

bool onQueue(const SerialQueue::State* queue) {
  for (const QueueFrame* frame = innermostFrame; frame != nullptr; frame = frame->outer) {
    if (frame->queue == queue) return true;
  }
  return false;
}

constexpr int kJobsPerTurn = 64;  // then yield the target's thread to other work

}  // namespace

// One thread at a time "owns" the queue and runs its jobs: a drain job on the target, or a
// sync() caller on its own thread.
struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
  explicit State(Executor& on) : target(on) {}

  // Caller holds mutex.
  void scheduleDrainIfNeeded() {
    if (owned || drainScheduled || pending.empty() || closed) return;
    drainScheduled = true;
    target.post([self = shared_from_this()] { self->drain(); });
  }

  void drain() {
    std::unique_lock lock(mutex);
    drainScheduled = false;
    if (owned || closed) return;
    owned = true;
    for (int ran = 0; ran < kJobsPerTurn && !pending.empty() && syncWaiters == 0 && !closed; ++ran) {
      runFront(lock);
    }
    release(lock);
  }

  // Caller holds mutex (through `lock`) and owns the queue.
  void runFront(std::unique_lock<std::mutex>& lock) {
    Job job = std::move(pending.front());
    pending.pop_front();
    lock.unlock();
    {
      FrameScope frame(this);
      detail::runJob(job);
    }
    job = nullptr;
    lock.lock();
  }

  void release(std::unique_lock<std::mutex>& lock) {
    owned = false;
    scheduleDrainIfNeeded();
    lock.unlock();
    released.notify_all();
  }

  Executor& target;
  std::mutex mutex;
  std::condition_variable released;
  std::deque<Job> pending;      // guarded by mutex
  bool owned = false;           // guarded by mutex
  bool drainScheduled = false;  // guarded by mutex
  bool closed = false;          // guarded by mutex
  int syncWaiters = 0;          // guarded by mutex
};

SerialQueue::SerialQueue(Executor& target) : state_(std::make_shared<State>(target)) {}

SerialQueue::~SerialQueue() {
  std::deque<Job> dropped;
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  std::swap(dropped, state_->pending);
  if (!onQueue(state_.get())) state_->released.wait(lock, [&] { return !state_->owned; });
  lock.unlock();
}

void SerialQueue::post(Job job) {
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  state_->pending.push_back(std::move(job));
  state_->scheduleDrainIfNeeded();
}

void SerialQueue::postAt(MonotonicTime due, Job job) {
  std::weak_ptr<State> weak = state_;
  state_->target.postAfter(due - clock().monotonicNow(), [weak, job = std::move(job)]() mutable {
    const auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (state->closed) return;
    state->pending.push_back(std::move(job));
    state->scheduleDrainIfNeeded();
  });
}

bool SerialQueue::isCurrent() const { return onQueue(state_.get()); }

const Clock& SerialQueue::clock() const { return state_->target.clock(); }

void SerialQueue::runSync(const std::function<void()>& work) {
  if (onQueue(state_.get()))
    throw std::logic_error("SerialQueue::sync called from its own queue would deadlock");
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  ++state.syncWaiters;
  state.released.wait(lock, [&] { return !state.owned; });
  --state.syncWaiters;
  state.owned = true;
  // Everything submitted before this call runs first, here, in order.
  for (std::size_t earlier = state.pending.size(); earlier > 0 && !state.closed; --earlier)
    state.runFront(lock);
  lock.unlock();
  struct Release {
    State& state;
    std::unique_lock<std::mutex>& lock;
    ~Release() {
      lock.lock();
      state.release(lock);
    }
  } release{state, lock};
  FrameScope frame(&state);
  work();
}

}  // namespace tavrin::runtime
