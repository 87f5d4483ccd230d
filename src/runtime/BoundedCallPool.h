#pragma once
// Calls into other processes that may hang (accessibility queries of a busy application): each
// call runs on one of a capped set of worker threads while the caller waits at most a limit.
// When the limit passes, the caller gets nothing and goes on: a running call finishes alone and
// its late result is dropped; a call still waiting for a worker never starts. Any thread may
// call; the pool lives as long as its owner (usually the process) and its destruction waits for
// calls still running.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "runtime/ThreadPool.h"

namespace tavrin::runtime {

class BoundedCallPool {
 public:
  explicit BoundedCallPool(std::size_t maxWorkers) : workers_(maxWorkers) {}

  // The call's result, or none when it did not finish within `limit` (also when every worker
  // is still busy with abandoned calls). Exceptions of the call reach the caller.
  template <class F>
  std::optional<std::invoke_result_t<F&>> callWithin(Duration limit, F call) {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<R>, "return a status instead of void");
    auto box = std::make_shared<OutcomeBox<R>>();
    workers_.post([box, call = std::move(call)]() mutable {
      if (box->abandoned()) return;  // the caller went on as if the call never happened
      try {
        box->store(call(), nullptr);
      } catch (...) {
        box->store(std::nullopt, std::current_exception());
      }
    });
    return box->waitFor(limit);
  }

 private:
  // Shared by the waiting caller and the worker, so either may leave first.
  template <class R>
  struct OutcomeBox {
    void store(std::optional<R> result, std::exception_ptr failure) {
      {
        std::lock_guard lock(mutex);
        value = std::move(result);
        error = std::move(failure);
        done = true;
      }
      finished.notify_all();
    }
    std::optional<R> waitFor(Duration limit) {
      std::unique_lock lock(mutex);
      if (!finished.wait_for(lock, limit, [&] { return done; })) {
        gaveUp = true;
        return std::nullopt;
      }
      if (error) std::rethrow_exception(error);
      return std::move(value);
    }
    bool abandoned() {
      std::lock_guard lock(mutex);
      return gaveUp;
    }

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;         // guarded by mutex
    bool gaveUp = false;       // guarded by mutex; the caller stopped waiting
    std::optional<R> value;    // guarded by mutex
    std::exception_ptr error;  // guarded by mutex
  };

  ThreadPool workers_;
};

}  // namespace tavrin::runtime
