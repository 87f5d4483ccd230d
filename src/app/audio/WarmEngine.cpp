// The recorder's unit kept running meter-only for a few seconds after a capture, so the next
// capture starts at once: the stop at the end of a capture that keeps it warm (or not), the
// route it was left on and whether a new capture's route may reuse it, and its stop when the
// idle timer fires or a device change makes it stale. Main executor.
#include "app/audio/AudioInput.h"
#include "app/session/CaptureStartInputs.h"

namespace tavrin::app {

namespace {
constexpr std::string_view kWarmEngineLogCategory = "audio";
constexpr auto kWarmEngineIdleStop = std::chrono::seconds(5);
}  // namespace

std::pair<std::vector<float>, bool> AudioInput::startPostCaptureWarmEngine(const CaptureIntent& intent,
                                                                           runtime::WallTime stopTime) {
  const auto& route = controlPlane_.routeSnapshot();
  if (shouldKeepEngineWarm(route)) {
    auto samples = recorder_->stopKeepingWarm();
    rememberWarmEngineRoute(*route);
    neighbours_->schedulePostCaptureIdleTimers();
    const auto stoppedAtMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(stopTime.time_since_epoch()).count();
    log_.info("audio.post_capture_warm.started", "Keeping audio engine warm after non-Bluetooth capture",
              kInputLogCategory,
              neighbours_->captureDiagnosticsMetadata({{"recordingStoppedAtMs", std::to_string(stoppedAtMs)},
                                                       {"warmGraceSeconds", "5"},
                                                       {"postCaptureWarmUsed", "true"},
                                                       {"capturedSamples", std::to_string(samples.size())}},
                                                      intent));
    return {std::move(samples), true};
  }
  auto samples = neighbours_->stopRecorderFully();
  clearWarmEngineRoute();
  const char* reason = !route                            ? "missing_route_snapshot"
                       : routeDevice(*route).isBluetooth ? "bluetooth_actual_route"
                       : route->topologyGeneration != controlPlane_.topologyGeneration()
                           ? "route_generation_changed"
                           : "route_uid_changed";
  log_.info("audio.post_capture_warm.skipped", "Skipped post-capture warm audio engine", kInputLogCategory,
            neighbours_->captureDiagnosticsMetadata({{"reason", reason},
                                                     {"postCaptureWarmUsed", "false"},
                                                     {"capturedSamples", std::to_string(samples.size())}},
                                                    intent));
  return {std::move(samples), false};
}

bool AudioInput::shouldKeepEngineWarm(const std::optional<audio::AudioRouteSnapshot>& snapshot) const {
  if (!snapshot || snapshot->topologyGeneration != controlPlane_.topologyGeneration()) return false;
  if (routeDevice(*snapshot).isBluetooth) return false;
  if (snapshot->routePolicy == audio::CaptureRoutePolicy::automaticBuiltInFallback) return true;
  const bool hasDevice = snapshot->actualRouteDevice || snapshot->systemDefaultDevice;
  return (hasDevice ? routeDevice(*snapshot).uid : std::string("unknown")) == activeInputDeviceUID.get();
}

void AudioInput::rememberWarmEngineRoute(const audio::AudioRouteSnapshot& snapshot) {
  const bool hasDevice = snapshot.actualRouteDevice || snapshot.systemDefaultDevice;
  warmEngineRouteUID_ = hasDevice ? routeDevice(snapshot).uid : "unknown";
  warmEngineRouteGeneration_ = snapshot.topologyGeneration;
  warmEngineRouteIsBluetooth_ = routeDevice(snapshot).isBluetooth;
}

bool AudioInput::canReuseWarmEngine(const audio::AudioRouteSnapshot& snapshot) const {
  if (!recorder_->hasLiveUnit()) return false;
  const bool hasDevice = snapshot.actualRouteDevice || snapshot.systemDefaultDevice;
  const std::string uid = hasDevice ? routeDevice(snapshot).uid : "unknown";
  return warmEngineRouteUID_ == uid && warmEngineRouteGeneration_ == snapshot.topologyGeneration &&
         !warmEngineRouteIsBluetooth_ && !routeDevice(snapshot).isBluetooth;
}

void AudioInput::discardWarmEngineForCapture(std::string_view reason) {
  neighbours_->stopRecorderFully();
  recorder_->setMeterOnly(false);
  clearWarmEngineRoute();
  log_.info("audio.warm_engine.discarded_for_capture",
            "Discarded warm audio engine before starting a different capture route", kInputLogCategory,
            {{"reason", std::string(reason)}});
}

void AudioInput::armWarmEngineIdleTimer() {
  // A timer that fired during a recording is kept but no longer scheduled: count it as none,
  // or the warm unit would stay open until the next recording.
  if (!warmEngineRouteUID_ || (warmEngineIdleTimer_ && warmEngineIdleTimer_->isValid())) return;
  warmEngineIdleTimer_ = main_.postAfter(kWarmEngineIdleStop, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->stopPostCaptureWarmEngine();
  });
}

void AudioInput::stopPostCaptureWarmEngine() {
  // A recording that started meanwhile owns the unit and decides about the warm route.
  if (neighbours_->isRecording()) return;
  recorder_->stopRecording();
  recorder_->setMeterOnly(false);
  // The timer has fired: released, not invalidated.
  warmEngineIdleTimer_.reset();
  warmEngineRouteUID_.reset();
  warmEngineRouteGeneration_.reset();
  warmEngineRouteIsBluetooth_ = false;
  log_.info("audio.post_capture_warm.stopped", "Stopped post-capture warm audio engine", kInputLogCategory);
}

void AudioInput::cancelWarmEngineIdleTimer() {
  if (warmEngineIdleTimer_) warmEngineIdleTimer_->invalidate();
  warmEngineIdleTimer_.reset();
}

void AudioInput::clearWarmEngineRoute() {
  cancelWarmEngineIdleTimer();
  warmEngineRouteUID_.reset();
  warmEngineRouteGeneration_.reset();
  warmEngineRouteIsBluetooth_ = false;
}

void AudioInput::invalidateWarmEngine(std::string_view reason) {
  clearWarmEngineRoute();
  if (neighbours_->isRecording()) return;
  if (!recorder_->hasLiveUnit()) return;
  recorder_->stopRecording();
  recorder_->setMeterOnly(false);
  log_.info("audio.warm_engine.invalidated", "Stopped warm audio engine", kInputLogCategory,
            {{"reason", std::string(reason)}});
}

}  // namespace tavrin::app
