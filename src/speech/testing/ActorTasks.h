#pragma once
// Runs one operation of an actor (a task on its serial queue) to its end on a virtual
// executor and hands back its result or rethrows its error. The actor's queue must run on
// that executor. Test code only.

#include <stdexcept>

#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"

namespace vocalframe::testing {

template <class MakeTask>
auto finishTask(tavrin::runtime::VirtualExecutor& executor, MakeTask makeTask) {
  const auto handle = tavrin::runtime::spawn(executor, std::move(makeTask));
  executor.runUntilIdle();
  if (!handle.isDone()) throw std::logic_error("the task is still waiting");
  // A finished run is read without suspending: its value, or its error rethrown.
  return handle.operator co_await().await_resume();
}

}  // namespace vocalframe::testing
