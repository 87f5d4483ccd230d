#pragma once
// Turns samples of the kernel's memory stall figures into level changes. The thresholds
// are ours and stated here only. PSI sends no all-clear, so a level falls back once its
// threshold has stayed unmet for kAllClearWindow. Not thread-safe; one per source thread.

#include <chrono>
#include <optional>

#include "foundation/SystemPressureMonitor.h"
#include "runtime/Clock.h"

namespace tavrin::foundation {

struct PressureThresholds {
  // The PSI window of the triggers and the polling period of the fallback.
  static constexpr std::chrono::milliseconds kWindow{2000};
  // Warning: some task stalled on memory for this long within one window.
  static constexpr std::chrono::milliseconds kSomeWarningStall{70};
  // Critical: all tasks stalled on memory for this long within one window.
  static constexpr std::chrono::milliseconds kFullCriticalStall{100};
  // The same thresholds as the share of time that the 10 s averages report.
  static constexpr double kSomeWarningPercent = 100.0 * 70 / 2000;
  static constexpr double kFullCriticalPercent = 100.0 * 100 / 2000;
  // How long both must stay unmet before the level falls back.
  static constexpr std::chrono::milliseconds kAllClearWindow{10000};
};

class PressureTracker {
 public:
  using Level = SystemPressureMonitor::Level;

  // One observation at `now`: which thresholds are met. Returns the new level when it
  // changed; rises at once, falls only after the all-clear window.
  std::optional<Level> observe(runtime::MonotonicTime now, bool someMet, bool fullMet);

  Level level() const { return level_; }

 private:
  Level level_ = Level::normal;
  std::optional<runtime::MonotonicTime> lastSome_;
  std::optional<runtime::MonotonicTime> lastFull_;
};

}  // namespace tavrin::foundation
