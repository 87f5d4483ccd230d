#pragma once
// AsyncStream<T>: an unbounded stream from any number of producers to one consuming task.
// Producers (copies of the Continuation, any thread) never block. The consumer loops on
// `auto next = stream.next(); auto value = co_await next;` until it gets no value (finished);
// a failed stream rethrows its error after the buffered values. Dropping the stream ends it
// early (the consumer stopped: later values are dropped). The termination hook runs exactly
// once, on the thread that ended the stream. When the last copy of the Continuation goes away
// the stream finishes, so a consumer never waits for a producer that no longer exists.

#include <cassert>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/Task.h"

namespace tavrin::runtime {

enum class StreamTermination { finished, failed, cancelled };

template <class T>
class AsyncStream {
  struct State;

 public:
  class Continuation {
   public:
    // False (and the value is dropped) once the stream has ended.
    bool yield(T value) const { return state()->yield(std::move(value)); }
    void finish() const { state()->terminate(StreamTermination::finished, nullptr); }
    void fail(std::exception_ptr error) const {
      state()->terminate(StreamTermination::failed, std::move(error));
    }
    bool isTerminated() const { return state()->isTerminated(); }
    // Runs once when the stream ends; at once when it has already ended.
    void onTermination(std::function<void(StreamTermination)> hook) const {
      state()->setHook(std::move(hook));
    }

   private:
    friend class AsyncStream;
    // Shared by all copies; the last one to go finishes the stream.
    struct Producers {
      explicit Producers(std::shared_ptr<State> s) : state(std::move(s)) {}
      ~Producers() { state->terminate(StreamTermination::finished, nullptr); }
      Producers(const Producers&) = delete;
      Producers& operator=(const Producers&) = delete;
      std::shared_ptr<State> state;
    };
    explicit Continuation(std::shared_ptr<State> state)
        : producers_(std::make_shared<Producers>(std::move(state))) {}
    const std::shared_ptr<State>& state() const { return producers_->state; }
    std::shared_ptr<Producers> producers_;
  };

  static std::pair<AsyncStream, Continuation> make() {
    auto state = std::make_shared<State>();
    return {AsyncStream(state), Continuation(state)};
  }

  AsyncStream(AsyncStream&& other) noexcept = default;
  AsyncStream& operator=(AsyncStream&& other) noexcept {
    if (this != &other) {
      end();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~AsyncStream() { end(); }

  class NextAwaiter;
  // Awaitable: the next value, or none once finished. One next() at a time.
  NextAwaiter next() { return NextAwaiter(state_); }

 private:
  explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void end() {
    if (state_) state_->terminate(StreamTermination::cancelled, nullptr);
  }

  struct State {
    bool yield(T value) {
      std::shared_ptr<detail::Wakeup> waiting;
      {
        std::lock_guard lock(mutex);
        if (ended) return false;
        buffer.push_back(std::move(value));
        waiting = std::move(waiter);
      }
      if (waiting) waiting->fire();
      return true;
    }

    void terminate(StreamTermination how, std::exception_ptr failure) {
      std::shared_ptr<detail::Wakeup> waiting;
      std::function<void(StreamTermination)> runHook;
      std::deque<T> dropped;
      {
        std::lock_guard lock(mutex);
        if (ended) return;
        ended = how;
        error = std::move(failure);
        if (how == StreamTermination::cancelled) std::swap(dropped, buffer);
        waiting = std::move(waiter);
        runHook = std::move(hook);
      }
      if (waiting) waiting->fire();
      if (runHook) runHook(how);
    }

    void setHook(std::function<void(StreamTermination)> newHook) {
      std::unique_lock lock(mutex);
      if (!ended) {
        hook = std::move(newHook);
        return;
      }
      const StreamTermination how = *ended;
      lock.unlock();
      newHook(how);
    }

    bool isTerminated() const {
      std::lock_guard lock(mutex);
      return ended.has_value();
    }
    bool hasNews() const {
      std::lock_guard lock(mutex);
      return !buffer.empty() || ended;
    }
    // False when a value or the end is already there (the consumer goes on at once).
    bool setWaiter(std::shared_ptr<detail::Wakeup> consumer) {
      std::lock_guard lock(mutex);
      if (!buffer.empty() || ended) return false;
      assert(!waiter && "one next() at a time");
      waiter = std::move(consumer);
      return true;
    }
    std::optional<T> take() {
      std::lock_guard lock(mutex);
      waiter.reset();
      if (!buffer.empty()) {
        std::optional<T> value(std::move(buffer.front()));
        buffer.pop_front();
        return value;
      }
      if (!ended) throw CancellationError();  // woken by the consumer's cancellation
      if (error) std::rethrow_exception(std::exchange(error, nullptr));
      return std::nullopt;
    }

    mutable std::mutex mutex;
    std::deque<T> buffer;                         // guarded by mutex
    std::optional<StreamTermination> ended;       // guarded by mutex
    std::exception_ptr error;                     // guarded by mutex
    std::shared_ptr<detail::Wakeup> waiter;       // guarded by mutex
    std::function<void(StreamTermination)> hook;  // guarded by mutex
  };

  std::shared_ptr<State> state_;
};

template <class T>
class AsyncStream<T>::NextAwaiter {
 public:
  explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}

  bool await_ready() const { return state_->hasNews(); }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    promise_ = &handle.promise();
    auto wakeup = std::make_shared<detail::Wakeup>(handle, promise_->executor());
    if (!state_->setWaiter(wakeup)) return false;
    onCancel_.emplace(promise_->stopToken(), detail::FireWakeup{wakeup});
    return wakeup->arm();
  }
  std::optional<T> await_resume() {
    onCancel_.reset();
    if (promise_ != nullptr) promise_->enter();
    return state_->take();
  }

 private:
  std::shared_ptr<State> state_;
  detail::PromiseBase* promise_ = nullptr;
  std::optional<std::stop_callback<detail::FireWakeup>> onCancel_;
};

}  // namespace tavrin::runtime
