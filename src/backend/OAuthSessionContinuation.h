#pragma once
// Turns an operation that is started, later reports one result through a completion
// handler and can be closed (the sign-in and logout windows) into one awaitable call with
// a time-out and cancellation. Exactly one of four racers reaches the caller: the
// operation's completion, the time-out, the awaiting task's cancellation or a failure to
// start; when it is not the operation's own completion, the operation is closed through
// the cancel hook on the main executor before the caller resumes. `run` runs on the main
// executor; the completion handler and cancellation may come from any thread.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

#include "runtime/Completion.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"

namespace tavrin::backend {

struct OAuthSessionContinuation {
  OAuthSessionContinuation() = delete;

  // A value of the operation or the error that ends the call.
  template <class T>
  using Result = std::variant<T, std::exception_ptr>;
  using ErrorFactory = std::function<std::exception_ptr()>;
  template <class T>
  using CompletionHandler = std::function<void(Result<T>)>;

  // Decides which racer's result reaches the awaiting call. One gate per call of `run`.
  template <class T>
  class ContinuationGate {
   public:
    explicit ContinuationGate(runtime::Executor& main) : main_(main) {}

    // Attaches the caller's continuation and the cancel hook, then decides a result that
    // arrived before the continuation existed.
    void attach(runtime::Completion<T> continuation, std::function<void()> cancelSession) {
      std::optional<Pending> pending;
      {
        std::lock_guard lock(lock_);
        continuation_ = std::move(continuation);
        cancelSession_ = std::move(cancelSession);
        pending = std::exchange(pendingResult_, std::nullopt);
      }
      if (pending) finish(std::move(pending->result), pending->shouldCancelSession);
    }

    void setTimeoutTask(runtime::TaskHandle<> task) {
      {
        std::lock_guard lock(lock_);
        if (!completed_) {
          timeoutTask_ = std::move(task);
          return;
        }
      }
      task.cancel();
    }

    // The only place that resumes the caller; every result after the first is dropped.
    void finish(Result<T> result, bool shouldCancelSession) {
      std::optional<runtime::Completion<T>> continuation;
      std::optional<runtime::TaskHandle<>> timeoutTask;
      std::function<void()> hook;
      {
        std::lock_guard lock(lock_);
        if (completed_) return;
        if (!continuation_) {
          if (!pendingResult_) pendingResult_ = Pending{std::move(result), shouldCancelSession};
          return;
        }
        completed_ = true;
        continuation = std::exchange(continuation_, std::nullopt);
        timeoutTask = std::exchange(timeoutTask_, std::nullopt);
        if (shouldCancelSession) hook = cancelSession_;
        cancelSession_ = nullptr;
      }
      if (timeoutTask) timeoutTask->cancel();
      if (hook) {
        main_.post([hook = std::move(hook), continuation = std::move(*continuation),
                    result = std::move(result)]() mutable {
          hook();
          resume(continuation, std::move(result));
        });
      } else {
        resume(*continuation, std::move(result));
      }
    }

    // The operation's own completion handler.
    void complete(Result<T> result) { finish(std::move(result), false); }
    // The awaiting task was cancelled.
    void cancel() { finish(std::make_exception_ptr(runtime::CancellationError()), true); }

    bool isCompleted() const {
      std::lock_guard lock(lock_);
      return completed_;
    }

   private:
    struct Pending {
      Result<T> result;
      bool shouldCancelSession = false;
    };

    static void resume(runtime::Completion<T>& continuation, Result<T> result) {
      if (auto* value = std::get_if<T>(&result)) {
        continuation.resolve(std::move(*value));
      } else {
        continuation.reject(std::get<std::exception_ptr>(result));
      }
    }

    runtime::Executor& main_;
    mutable std::mutex lock_;
    std::optional<runtime::Completion<T>> continuation_;  // guarded by lock_
    std::optional<runtime::TaskHandle<>> timeoutTask_;    // guarded by lock_
    std::function<void()> cancelSession_;                 // guarded by lock_
    std::optional<Pending> pendingResult_;                // guarded by lock_
    bool completed_ = false;                              // guarded by lock_
  };

  // Negative counts as zero; anything past the largest unsigned 64-bit count of
  // nanoseconds is that count.
  static std::uint64_t timeoutNanoseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds >= 18446744073.709553) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(seconds * 1'000'000'000.0);
  }

  // Starts the operation through `start` (which returns whether it started) and waits for
  // the first result. `cancel` closes the operation; it runs on `main`.
  template <class T>
  static runtime::Task<T> run(runtime::Executor& main, double timeoutSeconds, ErrorFactory timeoutError,
                              ErrorFactory startFailure, std::function<bool(CompletionHandler<T>)> start,
                              std::function<void()> cancel) {
    auto gate = std::make_shared<ContinuationGate<T>>(main);
    std::stop_callback<CancelGate<T>> onCancel(runtime::currentStopToken(), CancelGate<T>{gate});
    runtime::Completion<T> continuation;
    gate->attach(continuation, std::move(cancel));
    gate->setTimeoutTask(runtime::spawn(main, [gate, timeoutSeconds, timeoutError]() -> runtime::Task<> {
      auto delay = runtime::sleep(sleepDuration(timeoutSeconds));
      co_await delay;
      gate->finish(timeoutError(), true);
    }));
    if (!gate->isCompleted()) {
      if (runtime::isCancelled()) {
        gate->cancel();
      } else if (!gate->isCompleted()) {
        const bool started = start([gate](Result<T> result) { gate->complete(std::move(result)); });
        if (!started) gate->finish(startFailure(), true);
      }
    }
    auto done = continuation.untilDone();
    co_return co_await done;
  }

 private:
  template <class T>
  struct CancelGate {
    std::shared_ptr<ContinuationGate<T>> gate;
    void operator()() const { gate->cancel(); }
  };

  // The executor adds a delay to its clock's reading, so the longest sleep leaves room for
  // that sum; no sign-in window waits anywhere near that long.
  static runtime::Duration sleepDuration(double seconds) {
    constexpr std::uint64_t kLongest = std::numeric_limits<runtime::Duration::rep>::max() / 4;
    return runtime::Duration(
        static_cast<runtime::Duration::rep>(std::min(timeoutNanoseconds(seconds), kLongest)));
  }
};

}  // namespace tavrin::backend
