#include "app/diagnostics/MainLoopStallProbe.h"

#include <cstdlib>
#include <string>

namespace tavrin::app {

MainLoopStallProbe::MainLoopStallProbe(runtime::Executor& main, runtime::Duration threshold, Report report)
    : clock_(main.clock()),
      threshold_(threshold),
      report_(std::move(report)),
      last_(clock_.monotonicNow()),
      timer_(main.scheduleRepeating(kInterval, [this](runtime::Timer&) { tick(); })) {}

MainLoopStallProbe::~MainLoopStallProbe() { timer_.invalidate(); }

std::optional<runtime::Duration> MainLoopStallProbe::thresholdFromEnvironment() {
  const char* text = std::getenv("TAVRIN_TEST_MAIN_LOOP_STALL_MS");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long milliseconds = std::strtol(text, &end, 10);
  if (*end != '\0' || milliseconds <= 0) return std::nullopt;
  return std::chrono::milliseconds(milliseconds);
}

void MainLoopStallProbe::tick() {
  const auto now = clock_.monotonicNow();
  const auto gap = now - last_;
  last_ = now;
  if (gap > threshold_) report_(gap);
}

}  // namespace tavrin::app
