// The recorder's unit kept running meter-only for a few seconds after a capture, so the next
// capture starts at once: its stop when the idle timer fires or a device change makes it
// stale, and forgetting its route; the idle timers armed after a capture. Main executor.
#include "app/AppState.h"
#include "app/formatting/Formatting.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureStartInputs.h"

namespace tavrin::app {

void AppState::stopPostCaptureWarmEngine() {
  // A recording that started meanwhile owns the unit and decides about the warm route.
  if (captureSession().state.get() == State::recording) return;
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

void AppState::invalidateWarmEngine(std::string_view reason) {
  clearWarmEngineRoute();
  if (captureSession().state.get() == State::recording) return;
  if (!recorder_->hasLiveUnit()) return;
  recorder_->stopRecording();
  recorder_->setMeterOnly(false);
  logInfo("audio.warm_engine.invalidated", "Stopped warm audio engine", "audio",
          {{"reason", std::string(reason)}});
}

void AppState::schedulePostCaptureIdleTimers() {
  // A timer that fired during a recording is kept but no longer scheduled: count it as none,
  // or the warm unit would stay open until the next recording.
  if (warmEngineRouteUID && !(warmEngineIdleTimer && warmEngineIdleTimer->isValid())) {
    std::weak_ptr<AppState> weak = weak_from_this();
    warmEngineIdleTimer = main_.postAfter(std::chrono::seconds(5), [weak] {
      if (auto self = weak.lock()) self->stopPostCaptureWarmEngine();
    });
  }
  formatting_->armManagedLocalKeepAliveTimer("post_capture", std::nullopt);
}

void AppState::rememberWarmEngineRoute(const audio::AudioRouteSnapshot& snapshot) {
  const bool hasDevice = snapshot.actualRouteDevice || snapshot.systemDefaultDevice;
  warmEngineRouteUID = hasDevice ? routeDevice(snapshot).uid : "unknown";
  warmEngineRouteGeneration = snapshot.topologyGeneration;
  warmEngineRouteIsBluetooth = routeDevice(snapshot).isBluetooth;
}

bool AppState::canReuseWarmEngine(const audio::AudioRouteSnapshot& snapshot) {
  if (!recorder_->hasLiveUnit()) return false;
  const bool hasDevice = snapshot.actualRouteDevice || snapshot.systemDefaultDevice;
  const std::string uid = hasDevice ? routeDevice(snapshot).uid : "unknown";
  return warmEngineRouteUID == uid && warmEngineRouteGeneration == snapshot.topologyGeneration &&
         !warmEngineRouteIsBluetooth && !routeDevice(snapshot).isBluetooth;
}

void AppState::discardWarmEngineForCapture(std::string_view reason) {
  captureSession().stopRecorderFully();
  recorder_->setMeterOnly(false);
  clearWarmEngineRoute();
  logInfo("audio.warm_engine.discarded_for_capture",
          "Discarded warm audio engine before starting a different capture route", "audio",
          {{"reason", std::string(reason)}});
}

}  // namespace tavrin::app
