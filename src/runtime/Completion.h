#pragma once
// Completion<T>: a result that several racers may try to deliver (a value, an error, a
// time-out, a cancellation) and exactly one does; any number of tasks await it, before or after
// it is delivered. Copies share one result. resolve/reject from any thread; a waiting task that
// is cancelled stops waiting with CancellationError (the result stays for other waiters).

#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/Task.h"

namespace tavrin::runtime {

template <class T = void>
class Completion {
  struct State;

 public:
  Completion() : state_(std::make_shared<State>()) {}

  // True for the one call that delivered the result; later calls change nothing.
  template <class... U>
  bool resolve(U&&... value) {
    detail::Outcome<T> outcome;
    outcome.set(std::forward<U>(value)...);
    return state_->settle(std::move(outcome));
  }
  bool reject(std::exception_ptr error) {
    detail::Outcome<T> outcome;
    outcome.error = std::move(error);
    return state_->settle(std::move(outcome));
  }
  bool isResolved() const { return state_->isDone(); }

  class Awaiter;
  Awaiter operator co_await() const { return Awaiter(state_, true); }
  // A wait that the awaiting task's cancellation does not interrupt (awaiting a cancelled child).
  Awaiter untilDone() const { return Awaiter(state_, false); }

  // Internal: delivers a finished outcome.
  bool settle(detail::Outcome<T> outcome) const { return state_->settle(std::move(outcome)); }

 private:
  struct State {
    bool settle(detail::Outcome<T> result) {
      std::vector<std::shared_ptr<detail::Wakeup>> waiting;
      {
        std::lock_guard lock(mutex);
        if (outcome.ready()) return false;
        outcome = std::move(result);
        done.store(true, std::memory_order_release);
        waiting.swap(waiters);
      }
      for (auto& waiter : waiting) waiter->fire();
      return true;
    }
    bool isDone() const { return done.load(std::memory_order_acquire); }
    // False when already done (the caller goes on without suspending).
    bool addWaiter(const std::shared_ptr<detail::Wakeup>& waiter) {
      std::lock_guard lock(mutex);
      if (outcome.ready()) return false;
      waiters.push_back(waiter);
      return true;
    }
    void removeWaiter(const std::shared_ptr<detail::Wakeup>& waiter) {
      std::lock_guard lock(mutex);
      std::erase(waiters, waiter);
    }
    T copy() const {
      std::lock_guard lock(mutex);
      return outcome.copy();
    }

    mutable std::mutex mutex;
    std::atomic<bool> done{false};
    detail::Outcome<T> outcome;                            // guarded by mutex
    std::vector<std::shared_ptr<detail::Wakeup>> waiters;  // guarded by mutex
  };

  std::shared_ptr<State> state_;
};

template <class T>
class Completion<T>::Awaiter {
 public:
  Awaiter(std::shared_ptr<State> state, bool cancellable)
      : state_(std::move(state)), cancellable_(cancellable) {}

  bool await_ready() const { return state_->isDone(); }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    promise_ = &handle.promise();
    wakeup_ = std::make_shared<detail::Wakeup>(handle, promise_->executor());
    if (!state_->addWaiter(wakeup_)) return false;
    if (cancellable_) onCancel_.emplace(promise_->stopToken(), detail::FireWakeup{wakeup_});
    return wakeup_->arm();
  }
  T await_resume() {
    onCancel_.reset();
    if (promise_ != nullptr) promise_->enter();
    if (wakeup_) state_->removeWaiter(wakeup_);
    if (!state_->isDone()) throw CancellationError();
    return state_->copy();
  }

 private:
  std::shared_ptr<State> state_;
  bool cancellable_;
  detail::PromiseBase* promise_ = nullptr;
  std::shared_ptr<detail::Wakeup> wakeup_;
  std::optional<std::stop_callback<detail::FireWakeup>> onCancel_;
};

}  // namespace tavrin::runtime
