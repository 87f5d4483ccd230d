#pragma once
// Starting tasks that nobody awaits structurally. spawn() posts the start to an executor and
// returns a TaskHandle: cancel it, or await its result from any number of tasks (a shared task:
// one run, many awaiters). spawnWeak() holds its owner weakly and does nothing once the owner
// is gone; while it runs, the owner stays alive (a task that loops for the owner's lifetime
// should capture the weak_ptr itself and lock it once per turn). Prefer passing a callable that makes the
// task over an already-made Task: the callable (and a coroutine lambda's captures) is kept alive for the
// whole run.

#include <concepts>
#include <memory>
#include <type_traits>

#include "runtime/Completion.h"

namespace tavrin::runtime {

template <class T = void>
class TaskHandle {
 public:
  void cancel() const { state_->stop.request_stop(); }
  bool isDone() const { return state_->result.isResolved(); }
  // Waits for the task's result (a copy); the waiter's cancellation ends only its own wait.
  typename Completion<T>::Awaiter operator co_await() const { return state_->result.operator co_await(); }
  // Waits for the end of the run, ignoring the waiter's cancellation.
  typename Completion<T>::Awaiter untilDone() const { return state_->result.untilDone(); }

  struct State {
    Completion<T> result;
    std::stop_source stop;
  };
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

namespace detail {

// A self-destroying coroutine that runs a task to its end and hands over its outcome.
class Driver {
 public:
  struct promise_type : PromiseBase {
    Driver get_return_object() noexcept {
      return Driver(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    InitialAwaiter initial_suspend() noexcept { return InitialAwaiter{this}; }
    std::suspend_never final_suspend() noexcept {
      currentTask() = CurrentTask{};
      return {};
    }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };

  Driver(Driver&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Driver& operator=(Driver&&) = delete;
  ~Driver() {
    if (handle_) handle_.destroy();  // never started
  }

  // Posts the first step to `executor`; `parent` cancels it too when given.
  void start(Executor& executor, std::stop_source stop, std::stop_token parent = {}) && {
    auto& promise = handle_.promise();
    promise.adoptStopSource(std::move(stop));
    promise.bind(executor, std::move(parent));
    resumeOn(executor, std::exchange(handle_, {}));
  }

 private:
  explicit Driver(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

template <class F>
using TaskResultOf = decltype(std::declval<std::invoke_result_t<F&>&>().operator co_await().await_resume());

template <class MakeTask, class Done>
Driver drive(MakeTask makeTask, Done done) {
  using T = TaskResultOf<MakeTask>;
  Outcome<T> outcome;
  try {
    auto task = makeTask();
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome.set();
    } else {
      T value = co_await task;
      outcome.set(std::move(value));
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  done(std::move(outcome));
}

template <class Owner, class Operation, class Done>
Driver driveOwned(std::weak_ptr<Owner> weakOwner, Operation operation, Done done) {
  Outcome<void> outcome;
  try {
    if (const std::shared_ptr<Owner> owner = weakOwner.lock()) {
      auto task = operation(*owner);
      co_await task;
    }
    outcome.set();
  } catch (...) {
    outcome.error = std::current_exception();
  }
  done(std::move(outcome));
}

template <class T>
auto settleInto(std::shared_ptr<typename TaskHandle<T>::State> state) {
  return [state = std::move(state)](Outcome<T> outcome) { state->result.settle(std::move(outcome)); };
}

}  // namespace detail

// spawn(executor, [captures]() -> Task<T> { ... }): runs the task made by the callable.
template <class MakeTask>
requires std::invocable<MakeTask&>
auto spawn(Executor& executor, MakeTask makeTask) {
  using T = detail::TaskResultOf<MakeTask>;
  auto state = std::make_shared<typename TaskHandle<T>::State>();
  detail::drive(std::move(makeTask), detail::settleInto<T>(state)).start(executor, state->stop);
  return TaskHandle<T>(state);
}

// spawn(executor, someCoroutine(args)): for tasks whose arguments are values, not references.
template <class T>
TaskHandle<T> spawn(Executor& executor, Task<T> task) {
  return spawn(executor, [task = std::make_shared<Task<T>>(std::move(task))] { return std::move(*task); });
}

// spawnWeak(executor, weakOwner, [](Owner& owner) -> Task<> { ... }): nothing happens when the
// owner is gone by the time the task starts.
template <class Owner, class Operation>
TaskHandle<void> spawnWeak(Executor& executor, std::weak_ptr<Owner> owner, Operation operation) {
  auto state = std::make_shared<TaskHandle<void>::State>();
  detail::driveOwned(std::move(owner), std::move(operation), detail::settleInto<void>(state))
      .start(executor, state->stop);
  return TaskHandle<void>(state);
}

}  // namespace tavrin::runtime
