#pragma once
// An executor driven by one thread (the main loop, or virtual time in tests) that code on that
// thread may pump re-entrantly for a short synchronous wait. Pumping runs any posted job, timer
// or task step that comes due, so callers must not hold locks or half-updated state across it.

#include "runtime/Executor.h"

namespace tavrin::runtime {

class RunLoop : public Executor {
 public:
  // Runs this loop's work for `duration` on the calling thread, which must be the loop's
  // thread. Returns false when it stopped early because the current task was cancelled.
  virtual bool pumpFor(Duration duration) = 0;
};

}  // namespace tavrin::runtime
