#pragma once
// Runs a task to its end on an event loop on the calling thread, for tests of code that
// waits on real components (a loopback server). Returns the task's result or rethrows its
// exception. Each thread has a loop of its own (tests may run tasks from several threads at
// once), and every loop lives for the whole process: other threads may still be leaving its
// post() when the task ends. Timers set on it must be due before the task ends.

#include <list>
#include <mutex>

#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"

namespace tavrin::testsupport {

// The calling thread's loop, made on first use and never destroyed.
inline runtime::EventLoop& threadEventLoop() {
  static std::mutex mutex;
  static std::list<runtime::EventLoop> loops;  // guarded by mutex; kept reachable until exit
  thread_local runtime::EventLoop* loop = [] {
    std::lock_guard lock(mutex);
    return &loops.emplace_back();
  }();
  return *loop;
}

// `body` gets the loop (for timers) and the task's handle (to cancel it from inside).
template <class T, class Body>
T runTask(Body body) {
  runtime::EventLoop& loop = threadEventLoop();
  return runtime::runToCompletion<T>(loop, [&](runtime::TaskHandle<>& self) { return body(loop, self); });
}

}  // namespace tavrin::testsupport
