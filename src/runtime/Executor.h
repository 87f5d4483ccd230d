#pragma once
// Where work runs: the main loop, a background pool, a serial queue or virtual time in tests.
// Every executor runs posted jobs in the order they were posted and measures delays on its
// clock(). Jobs must not throw. Timers fire on their executor; a Timer handle may be used from
// any thread. An executor must outlive every job, timer and task that targets it.

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/Clock.h"

namespace tavrin::runtime {

using Job = std::function<void()>;

namespace detail {
struct TimerState;
}

// Handle to a scheduled timer or delayed post. Copies refer to the same timer. Dropping the
// handle does not stop the timer: call invalidate().
class Timer {
 public:
  Timer() = default;

  // Stops the timer for good and releases its callback. Safe from inside its own callback.
  void invalidate();
  bool isValid() const;
  // Next fire `interval` from now; a repeating timer keeps the new interval. A no-op once
  // invalidated (or once a one-shot timer has fired).
  void reschedule(Duration interval);

 private:
  friend class Executor;
  friend struct detail::TimerState;
  explicit Timer(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TimerState> state_;
};

class Executor {
 public:
  using Tick = std::function<void(Timer&)>;

  virtual ~Executor() = default;

  // Runs `job` on this executor after the jobs posted before it. Any thread.
  virtual void post(Job job) = 0;
  // True while the calling thread runs this executor's work (for a loop: is its thread).
  virtual bool isCurrent() const = 0;
  virtual const Clock& clock() const = 0;

  // Runs `job` once after `delay`, unless the returned handle is invalidated first.
  Timer postAfter(Duration delay, Job job);
  // A timer firing every `interval` (or once) until invalidated; `tick` gets the timer, so it
  // can invalidate or reschedule itself. A repeating interval under 0.1 ms repeats every 0.1 ms.
  [[nodiscard]] Timer scheduleRepeating(Duration interval, Tick tick);
  Timer scheduleOnce(Duration delay, Tick tick);

 protected:
  // Runs `job` on this executor once clock().monotonicNow() has reached `due`.
  virtual void postAt(MonotonicTime due, Job job) = 0;

 private:
  friend struct detail::TimerState;
  Timer schedule(Duration interval, bool repeats, Tick tick);
};

}  // namespace tavrin::runtime
