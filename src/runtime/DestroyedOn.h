#pragma once
// Objects that must be destroyed on one executor (the app state on the main loop) whatever
// thread drops the last reference: their teardown stops timers, observers and tasks that
// belong to that executor. Any thread may hold and drop the pointer.

#include <memory>
#include <utility>

#include "runtime/Executor.h"

namespace tavrin::runtime {

template <class T, class... Args>
std::shared_ptr<T> makeSharedDestroyedOn(Executor& executor, Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [&executor](T* object) {
    if (executor.isCurrent()) {
      delete object;
    } else {
      executor.post([object] { delete object; });
    }
  });
}

}  // namespace tavrin::runtime
