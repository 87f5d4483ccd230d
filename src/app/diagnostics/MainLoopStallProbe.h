#pragma once
// Notices when the main loop is blocked: it asks for a tick every `kInterval`, and a tick that
// comes more than `threshold` after the one before means the loop ran nothing for that long.
// The end-to-end tests switch it on to hold the app to a loop that answers at once.
// Main executor only.

#include <chrono>
#include <functional>
#include <optional>

#include "runtime/Executor.h"

namespace tavrin::app {

class MainLoopStallProbe {
 public:
  static constexpr runtime::Duration kInterval = std::chrono::milliseconds(10);
  // Called with the gap between two ticks that exceeded the threshold.
  using Report = std::function<void(runtime::Duration gap)>;

  MainLoopStallProbe(runtime::Executor& main, runtime::Duration threshold, Report report);
  ~MainLoopStallProbe();
  MainLoopStallProbe(const MainLoopStallProbe&) = delete;
  MainLoopStallProbe& operator=(const MainLoopStallProbe&) = delete;

  // The threshold the end-to-end tests ask for in TAVRIN_TEST_MAIN_LOOP_STALL_MS; none when
  // the variable is unset or not a positive number of milliseconds.
  static std::optional<runtime::Duration> thresholdFromEnvironment();

 private:
  void tick();

  const runtime::Clock& clock_;
  runtime::Duration threshold_;
  Report report_;
  runtime::MonotonicTime last_;
  runtime::Timer timer_;
};

}  // namespace tavrin::app
