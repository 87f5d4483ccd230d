#pragma once
// Runs a task to its end on an event loop on the calling thread, for tests of code that
// waits on real components (a loopback server). Returns the task's result or rethrows its
// exception. The loop lives for the whole process: other threads may still be leaving its
// post() when the task ends. Timers set on it must be due before the task ends.

#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"

namespace tavrin::testsupport {

// `body` gets the loop (for timers) and the task's handle (to cancel it from inside).
template <class T, class Body>
T runTask(Body body) {
  static runtime::EventLoop loop;
  return runtime::runToCompletion<T>(loop, [&](runtime::TaskHandle<>& self) { return body(loop, self); });
}

}  // namespace tavrin::testsupport
