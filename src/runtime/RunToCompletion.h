#pragma once
// Runs one task to its end on an event loop driven by the calling thread, for synchronous
// callers of task-based code (a blocking downloader on a background thread, tests of code
// that waits on real components). The calling thread must not already be running `loop`.
// Returns the task's result or rethrows its exception.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/EventLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::runtime {

// `makeTask(self)` builds the task; `self` is its handle, to cancel it from inside.
// Keep `loop` alive after the call: other threads may still be leaving its post().
template <class T, class MakeTask>
T runToCompletion(EventLoop& loop, MakeTask makeTask) {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr failure;
  std::optional<TaskHandle<>> handle;
  handle = spawn(loop, [&]() -> Task<> {
    try {
      auto task = makeTask(*handle);
      if constexpr (std::is_void_v<T>) {
        co_await task;
        value.emplace(true);
      } else {
        T result = co_await task;
        value.emplace(std::move(result));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    loop.stop();
  });
  loop.run();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace tavrin::runtime
