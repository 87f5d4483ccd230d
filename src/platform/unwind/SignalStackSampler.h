#pragma once
// Samples the main thread's stack for the stall watchdog: a signal interrupts the registered
// thread, whose handler walks its own stack with libunwind into a preallocated buffer; the
// addresses are named afterwards with the dynamic loader. The registering call runs on the
// main thread; sampling runs on the watchdog's queue and waits for the handler only briefly.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shortcuts/StackSampler.h"

namespace tavrin::shortcuts {

class SignalStackSampler final : public StackSampler {
 public:
  SignalStackSampler();
  // The one thread sampled in this process: the last registered.
  void registerMainThread() override;
  std::vector<std::string> captureMainThreadBacktrace(int maxFrames) override;

  static constexpr int kAddressCapacity = 512;
  // A thread blocked with the signal masked never answers.
  static constexpr std::chrono::milliseconds kHandlerWait{200};
};

// One line per address: "index image symbol + offset", or "index 0x..." when unnamed.
std::vector<std::string> symbolicateFrames(const std::uintptr_t* addresses, int count);
// Adds the cap line when the walk filled the buffer, then keeps the innermost 32 and the
// outermost `maxFrames - 32` lines of a longer list around an elision line.
std::vector<std::string> shapeBacktrace(std::vector<std::string> lines, int addressCount, int capacity,
                                        int maxFrames);

}  // namespace tavrin::shortcuts
