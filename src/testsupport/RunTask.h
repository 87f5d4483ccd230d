#pragma once
// Runs a task to its end on an event loop on the calling thread, for tests of code that
// waits on real components (a loopback server). Returns the task's result or rethrows its
// exception. The loop lives for the whole process: other threads may still be leaving its
// post() when the task ends. Timers set on it must be due before the task ends.

#include "runtime/EventLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavrin::testsupport {

// `body` gets the loop (for timers) and the task's handle (to cancel it from inside).
template <class T, class Body>
T runTask(Body body) {
  static runtime::EventLoop loop;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr failure;
  std::optional<runtime::TaskHandle<>> handle;
  handle = runtime::spawn(loop, [&]() -> runtime::Task<> {
    try {
      auto task = body(loop, *handle);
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

}  // namespace tavrin::testsupport
