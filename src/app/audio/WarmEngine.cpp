// The recorder's unit kept running meter-only for a few seconds after a capture, so the next
// capture starts at once: its stop when the idle timer fires, and forgetting its route.
// Also the idle age of the managed local server for its keep-alive records. Main executor.
#include <chrono>
#include <cmath>

#include "app/AppState.h"

namespace tavrin::app {

void AppState::stopPostCaptureWarmEngine() {
  // A recording that started meanwhile owns the unit and decides about the warm route.
  if (state.get() == State::recording) return;
  recorder_->stopRecording();
  recorder_->setMeterOnly(false);
  // The timer has fired: released, not invalidated.
  warmEngineIdleTimer.reset();
  warmEngineRouteUID.reset();
  warmEngineRouteGeneration.reset();
  warmEngineRouteIsBluetooth = false;
  logInfo("audio.post_capture_warm.stopped", "Stopped post-capture warm audio engine", "audio");
}

void AppState::clearWarmEngineRoute() {
  if (warmEngineIdleTimer) warmEngineIdleTimer->invalidate();
  warmEngineIdleTimer.reset();
  warmEngineRouteUID.reset();
  warmEngineRouteGeneration.reset();
  warmEngineRouteIsBluetooth = false;
}

std::string AppState::managedLocalIdleMilliseconds(runtime::WallTime now) const {
  if (!managedLocalDaemonLastActivityAt) return "0";
  const std::chrono::duration<double, std::milli> idle = now - *managedLocalDaemonLastActivityAt;
  // Halves round away from zero; an activity stamped after `now` counts as none.
  const double rounded = std::round(idle.count());
  return std::to_string(static_cast<long long>(std::max(rounded, 0.0)));
}

}  // namespace tavrin::app
