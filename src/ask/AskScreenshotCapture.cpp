#include "ask/AskScreenshotCapture.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "runtime/Completion.h"
#include "runtime/Race.h"
#include "runtime/Sleep.h"

namespace tavrin::ask {
namespace {

// The longest sleep the executor's clock can add to its current time without overflow:
// about 146 years, so the largest limits end only through the task's value.
constexpr runtime::Duration kLongestSleep{std::numeric_limits<runtime::Duration::rep>::max() / 2};

runtime::Task<void> sleepOut(runtime::Duration duration) {
  try {
    auto delay = runtime::sleep(duration);
    co_await delay;
  } catch (const runtime::CancellationError&) {
  }
}

// Ends with the result, or at once when the race cancels it.
runtime::Task<void> settled(runtime::Completion<AskScreenshotResult> result) {
  try {
    co_await result;
  } catch (const runtime::CancellationError&) {
  }
}

}  // namespace

std::uint64_t AskScreenshotCapture::sleepNanoseconds(double timeoutSeconds) {
  if (!(timeoutSeconds > 0)) return 0;
  const double nanoseconds = timeoutSeconds * 1e9;
  if (nanoseconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(nanoseconds);
}

runtime::Task<AskScreenshotResult> AskScreenshotCapture::awaitResult(ScreenshotTask task,
                                                                     double timeoutSeconds) {
  // Completion keeps the first result only, so exactly one racer's outcome is delivered.
  runtime::Completion<AskScreenshotResult> result;
  runtime::Executor& executor = runtime::currentExecutor();
  runtime::spawn(executor, [task, result]() mutable -> runtime::Task<void> {
    auto value = task.untilDone();
    auto screenshot = co_await value;
    result.resolve(AskScreenshotResult{std::move(screenshot), false});
  });
  const std::uint64_t nanoseconds = sleepNanoseconds(timeoutSeconds);
  const runtime::Duration sleep = nanoseconds >= static_cast<std::uint64_t>(kLongestSleep.count())
                                      ? kLongestSleep
                                      : runtime::Duration(static_cast<std::int64_t>(nanoseconds));
  runtime::spawn(executor, [task, result, sleep]() mutable -> runtime::Task<void> {
    if (sleep.count() > 0) {
      // Once the value is in, the rest of the sleep could change nothing (the task has
      // finished and the result is taken), so the sleep ends then instead of lingering.
      auto first = runtime::race(sleepOut(sleep), settled(result));
      co_await first;
    }
    task.cancel();
    result.resolve(AskScreenshotResult{std::nullopt, true});
  });
  auto waiting = result.untilDone();
  co_return co_await waiting;
}

}  // namespace tavrin::ask
