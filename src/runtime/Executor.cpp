#include "runtime/Executor.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tavrin::runtime {
namespace detail {

// The shortest period of a repeating timer: a zero or negative interval repeats at this pace.
constexpr Duration kShortestRepeat = std::chrono::microseconds(100);

struct TimerState : std::enable_shared_from_this<TimerState> {
  TimerState(Executor& owner, Duration every, bool repeating, Executor::Tick callback)
      : executor(owner),
        interval(every),
        repeats(repeating),
        tick(std::make_shared<Executor::Tick>(std::move(callback))) {}

  // Queues a firing of the current generation; older generations are skipped when they come due.
  void arm(MonotonicTime at, std::uint64_t gen) {
    executor.postAt(at, [self = shared_from_this(), gen] { self->fire(gen); });
  }

  void fire(std::uint64_t gen) {
    std::shared_ptr<Executor::Tick> callback;
    {
      std::lock_guard lock(mutex);
      if (!valid.load(std::memory_order_acquire) || gen != generation) return;
      callback = tick;
    }
    Timer handle(shared_from_this());
    (*callback)(handle);
    std::lock_guard lock(mutex);
    if (!valid.load(std::memory_order_acquire) || gen != generation) return;  // invalidated or rescheduled
    if (!repeats) {
      release();
      return;
    }
    // A step that is not positive would never move past now; a late loop skips the firings
    // it missed in one step rather than one by one.
    const Duration step = std::max(interval, kShortestRepeat);
    const MonotonicTime now = executor.clock().monotonicNow();
    due += step;
    if (due <= now) due += ((now - due) / step + 1) * step;
    arm(due, generation);
  }

  // Caller holds `mutex`.
  void release() {
    valid.store(false, std::memory_order_release);
    tick.reset();
  }

  Executor& executor;
  std::mutex mutex;
  std::atomic<bool> valid{true};
  Duration interval;                     // guarded by mutex
  bool repeats;                          // guarded by mutex
  std::shared_ptr<Executor::Tick> tick;  // guarded by mutex
  std::uint64_t generation = 0;          // guarded by mutex
  MonotonicTime due{};                   // guarded by mutex
};

}  // namespace detail

void Timer::invalidate() {
  if (!state_) return;
  std::shared_ptr<Executor::Tick> dropped;  // destroyed outside the lock: captures may be heavy
  std::lock_guard lock(state_->mutex);
  dropped = std::move(state_->tick);
  state_->release();
}

bool Timer::isValid() const { return state_ && state_->valid.load(std::memory_order_acquire); }

void Timer::reschedule(Duration interval) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->valid.load(std::memory_order_acquire)) return;
  state_->interval = interval;
  state_->due = state_->executor.clock().monotonicNow() + interval;
  state_->arm(state_->due, ++state_->generation);
}

Timer Executor::postAfter(Duration delay, Job job) {
  return schedule(delay, false, [job = std::move(job)](Timer&) { job(); });
}

Timer Executor::scheduleRepeating(Duration interval, Tick tick) {
  return schedule(interval, true, std::move(tick));
}

Timer Executor::scheduleOnce(Duration delay, Tick tick) { return schedule(delay, false, std::move(tick)); }

Timer Executor::schedule(Duration interval, bool repeats, Tick tick) {
  auto state = std::make_shared<detail::TimerState>(*this, interval, repeats, std::move(tick));
  std::lock_guard lock(state->mutex);
  state->due = clock().monotonicNow() + interval;
  state->arm(state->due, 0);
  return Timer(state);
}

}  // namespace tavrin::runtime
