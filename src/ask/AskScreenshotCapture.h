#pragma once
// Every wait of the Ask flow for a screenshot: a running screenshot task against a time
// limit, whichever ends first, saying which one did. The wait is not tied to its caller:
// cancelling the awaiting task does not end it. When the limit passes first the screenshot
// task is cancelled and what it delivers later is dropped. Runs its racers on the awaiting
// task's executor.

#include <cstdint>
#include <optional>

#include "cleanup/DictationContext.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::ask {

using ScreenshotTask = runtime::TaskHandle<std::optional<cleanup::DictationContextScreenshot>>;

struct AskScreenshotResult {
  std::optional<cleanup::DictationContextScreenshot> screenshot;
  bool timedOut = false;
  bool operator==(const AskScreenshotResult&) const = default;
};

struct AskScreenshotCapture {
  AskScreenshotCapture() = delete;

  // (screenshot, false) or (none, false) when the task ended in time; (none, true) when the
  // limit passed first.
  static runtime::Task<AskScreenshotResult> awaitResult(ScreenshotTask task, double timeoutSeconds);

  // The limit in whole nanoseconds: 0 for a limit not above zero (or not a number), the
  // largest value when it does not fit.
  static std::uint64_t sleepNanoseconds(double timeoutSeconds);
};

}  // namespace tavrin::ask
