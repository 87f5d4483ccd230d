#pragma once
// A callback that hands the work on to `main` and runs `handler` there, for as long as its
// owner lives: for reports that arrive on any thread (notifications, system events) about an
// object that may be gone by the time the main executor runs.

#include <memory>
#include <utility>

#include "runtime/Executor.h"

namespace tavrin::runtime {

// Callable from any thread with any arguments, which it ignores.
template <class Owner>
auto postWhileAlive(Executor& main, std::weak_ptr<Owner> owner, void (Owner::*handler)()) {
  return [&main, owner = std::move(owner), handler](auto&&...) {
    main.post([owner, handler] {
      if (auto self = owner.lock()) ((*self).*handler)();
    });
  };
}

}  // namespace tavrin::runtime
