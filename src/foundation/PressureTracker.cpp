#include "foundation/PressureTracker.h"

namespace tavrin::foundation {
namespace {

bool recent(const std::optional<runtime::MonotonicTime>& last, runtime::MonotonicTime now) {
  return last && now - *last < PressureThresholds::kAllClearWindow;
}

}  // namespace

std::optional<PressureTracker::Level> PressureTracker::observe(runtime::MonotonicTime now, bool someMet,
                                                               bool fullMet) {
  if (fullMet) lastFull_ = now;
  // A full stall is also a stall of some tasks.
  if (someMet || fullMet) lastSome_ = now;
  const Level target = recent(lastFull_, now)   ? Level::critical
                       : recent(lastSome_, now) ? Level::warning
                                                : Level::normal;
  if (target == level_) return std::nullopt;
  level_ = target;
  return target;
}

}  // namespace tavrin::foundation
