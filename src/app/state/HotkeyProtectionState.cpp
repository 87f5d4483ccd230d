#include "app/state/HotkeyProtectionState.h"

#include <cmath>

namespace tavrin::app {

std::string HotkeyProtectionState::resumeDescription() const {
  if (!autoResumeDelay) return {};
  const double delay = *autoResumeDelay;
  if (delay < 90)
    return " in about " + std::to_string(static_cast<long long>(std::trunc(delay))) + " seconds";
  return " in about " + std::to_string(static_cast<long long>(std::round(delay / 60))) + " minutes";
}

}  // namespace tavrin::app
