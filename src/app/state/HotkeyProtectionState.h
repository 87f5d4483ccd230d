#pragma once
// Why the global shortcuts are paused after a protective disable, and when they come
// back. A plain value published by the shortcuts; main executor.

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/Clock.h"

namespace tavrin::app {

struct HotkeyProtectionState {
  std::string reason;
  runtime::WallTime disabledAt{};
  std::int64_t recentDisableCount = 0;
  // The event tap could not be restored; only a restart helps.
  bool requiresRestart = false;
  // Present when the shortcuts resume by themselves after this many seconds.
  std::optional<double> autoResumeDelay{};

  // " in about 45 seconds", " in about 3 minutes", or empty without a delay.
  std::string resumeDescription() const;

  bool operator==(const HotkeyProtectionState&) const = default;
};

}  // namespace tavrin::app
