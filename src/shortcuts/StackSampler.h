#pragma once
// Takes a backtrace of the application's main thread from another thread, for the log of a
// main-thread stall. The platform implementation lives in platform/posix. Called on the stall
// watchdog's queue; the registration on the main thread.

#include <string>
#include <vector>

namespace tavrin::shortcuts {

class StackSampler {
 public:
  virtual ~StackSampler() = default;
  // Records the calling thread as the main thread to sample; the listener's start calls it when
  // it runs on the main executor.
  virtual void registerMainThread() = 0;
  // One line per frame, innermost first; empty when the main thread could not be sampled.
  virtual std::vector<std::string> captureMainThreadBacktrace(int maxFrames) = 0;
};

}  // namespace tavrin::shortcuts
