#pragma once
// Task<T>: a lazy C++20 coroutine. Awaited from another task, it starts at once on the awaiting
// task's executor and inherits its cancellation (cancelling the parent cancels it). Each step
// runs on the task's executor; co_await switchTo(e) moves the rest of the task to `e`, and the
// awaiting task still resumes on its own executor. Start top-level tasks with spawn().
// Cancellation is cooperative: waits of a cancelled task throw CancellationError.
// g++ 12 miscompiles some temporaries inside co_await: keep operands named (`auto t = f();
// co_await t;`), never a lambda with captures in the co_await expression.

#include <atomic>
#include <cassert>
#include <coroutine>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>

#include "runtime/Cancellation.h"
#include "runtime/Executor.h"

namespace tavrin::runtime {

template <class T = void>
class Task;

namespace detail {

// A finished computation: a value or an exception.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;

  bool ready() const { return value.has_value() || error != nullptr; }
  template <class U>
  void set(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
  T copy() const {
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

template <>
struct Outcome<void> {
  bool done = false;
  std::exception_ptr error;

  bool ready() const { return done || error != nullptr; }
  void set() { done = true; }
  void take() const {
    if (error) std::rethrow_exception(error);
  }
  void copy() const { take(); }
};

struct StopForward {
  std::stop_source target;
  void operator()() { target.request_stop(); }
};

inline void resumeOn(Executor& executor, std::coroutine_handle<> handle) {
  executor.post([handle] { handle.resume(); });
}

// What every task-like coroutine of the runtime carries: its executor, its stop source (linked
// to the parent's) and whom to resume when it finishes.
class PromiseBase {
 public:
  Executor& executor() const { return *executor_; }
  std::stop_token stopToken() const { return stop_.get_token(); }
  void moveTo(Executor& executor) { executor_ = &executor; }
  // Makes this task the current one of the running thread (called on every resumption).
  void enter() const { currentTask() = CurrentTask{executor_, stop_.get_token()}; }

  // Called once, before the first resumption.
  void bind(Executor& executor, std::stop_token parent) {
    assert(executor_ == nullptr && "a task can be awaited or spawned only once");
    executor_ = &executor;
    if (parent.stop_possible()) parentLink_.emplace(parent, StopForward{stop_});
  }
  void adoptStopSource(std::stop_source stop) { stop_ = std::move(stop); }
  void setContinuation(std::coroutine_handle<> continuation, Executor& on) {
    continuation_ = continuation;
    continuationExecutor_ = &on;
  }

  // Where control goes when this task finishes: the awaiting task, inline when both are on the
  // same executor. (Only the same executor will do: a thread of the pool may be running a
  // serial queue's job, and the awaiting task must not continue inside that queue.)
  std::coroutine_handle<> finish() noexcept {
    currentTask() = CurrentTask{};
    if (!continuation_) return std::noop_coroutine();
    if (continuationExecutor_ == executor_) return continuation_;
    resumeOn(*continuationExecutor_, continuation_);
    return std::noop_coroutine();
  }

  bool started() const { return executor_ != nullptr; }

 private:
  Executor* executor_ = nullptr;
  std::stop_source stop_;
  std::optional<std::stop_callback<StopForward>> parentLink_;
  std::coroutine_handle<> continuation_;
  Executor* continuationExecutor_ = nullptr;
};

struct InitialAwaiter {
  PromiseBase* promise;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  void await_resume() const noexcept { promise->enter(); }
};

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) const noexcept {
    return handle.promise().finish();
  }
  void await_resume() const noexcept {}
};

// Resumes a suspended coroutine exactly once, from whichever event comes first (a timer, a
// value, a cancellation), even when the event fires while the coroutine is still suspending.
class Wakeup {
 public:
  Wakeup(std::coroutine_handle<> handle, Executor& executor) : handle_(handle), executor_(executor) {}

  // Any thread. Posts the resumption to the coroutine's executor.
  void fire() {
    int state = kArming;
    if (state_.compare_exchange_strong(state, kFiredWhileArming, std::memory_order_acq_rel)) return;
    if (state == kArmed && state_.compare_exchange_strong(state, kDone, std::memory_order_acq_rel)) {
      resumeOn(executor_, handle_);
    }
  }
  // Last step of await_suspend: true to stay suspended, false when an event already came.
  bool arm() {
    int state = kArming;
    if (state_.compare_exchange_strong(state, kArmed, std::memory_order_acq_rel)) return true;
    state_.store(kDone, std::memory_order_release);
    return false;
  }

 private:
  static constexpr int kArming = 0, kArmed = 1, kFiredWhileArming = 2, kDone = 3;
  std::coroutine_handle<> handle_;
  Executor& executor_;
  std::atomic<int> state_{kArming};
};

struct FireWakeup {
  std::shared_ptr<Wakeup> wakeup;
  void operator()() const { wakeup->fire(); }
};

template <class T>
class TaskPromise;

template <class T>
class TaskPromiseResult : public PromiseBase {
 public:
  template <class U>
  void return_value(U&& value) {
    outcome_.set(std::forward<U>(value));
  }

 protected:
  Outcome<T> outcome_;
};

template <>
class TaskPromiseResult<void> : public PromiseBase {
 public:
  void return_void() { outcome_.set(); }

 protected:
  Outcome<void> outcome_;
};

template <class T>
class TaskPromise final : public TaskPromiseResult<T> {
 public:
  Task<T> get_return_object() noexcept;
  InitialAwaiter initial_suspend() noexcept { return InitialAwaiter{this}; }
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { this->outcome_.error = std::current_exception(); }
  T result() { return this->outcome_.take(); }
};

template <class T>
class TaskAwaiter {
 public:
  explicit TaskAwaiter(std::coroutine_handle<TaskPromise<T>> child) : child_(child) {}
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) {
    parent_ = &parent.promise();
    auto& child = child_.promise();
    child.bind(parent_->executor(), parent_->stopToken());
    child.setContinuation(parent, parent_->executor());
    return child_;
  }
  T await_resume() {
    parent_->enter();
    return child_.promise().result();
  }

 private:
  std::coroutine_handle<TaskPromise<T>> child_;
  PromiseBase* parent_ = nullptr;
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() { destroy(); }

  detail::TaskAwaiter<T> operator co_await() & noexcept {
    assert(handle_ && "awaiting a moved-from task");
    return detail::TaskAwaiter<T>(handle_);
  }
  detail::TaskAwaiter<T> operator co_await() && noexcept { return operator co_await(); }

 private:
  friend promise_type;
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  void destroy() {
    if (!handle_) return;
    assert((!handle_.promise().started() || handle_.done()) && "a running task outlived its awaiter");
    handle_.destroy();
  }

  std::coroutine_handle<promise_type> handle_;
};

template <class T>
Task<T> detail::TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

// The executor of the task running on this thread; only valid inside a task.
inline Executor& currentExecutor() {
  assert(detail::currentTask().executor != nullptr && "not inside a task");
  return *detail::currentTask().executor;
}

// co_await switchTo(e): the rest of the running task runs on `e` (a hop to the background pool
// and back, or onto an actor's serial queue).
class SwitchAwaiter {
 public:
  explicit SwitchAwaiter(Executor& executor) : executor_(executor) {}
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    promise_ = &handle.promise();
    if (&promise_->executor() == &executor_) return false;
    promise_->moveTo(executor_);
    detail::resumeOn(executor_, handle);
    return true;
  }
  void await_resume() const { promise_->enter(); }

 private:
  Executor& executor_;
  detail::PromiseBase* promise_ = nullptr;
};

inline SwitchAwaiter switchTo(Executor& executor) { return SwitchAwaiter(executor); }

}  // namespace tavrin::runtime
