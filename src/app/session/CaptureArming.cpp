// From a started recorder to a live capture: the engine-started step checks that the attempt
// and its route still hold, the arming task polls the recorder every 50 ms for up to 3 s for
// its first audio callback, and the armed step moves the capture to active, starts the
// monitors and runs the starter's hand-over and a stop deferred meanwhile.
#include <algorithm>

#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "runtime/Cancellation.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;

constexpr runtime::Duration kArmingPoll = std::chrono::milliseconds(50);
constexpr runtime::Duration kArmingLimit = std::chrono::milliseconds(3000);
constexpr std::uint64_t kRequiredTapCallbacks = 1;
constexpr std::string_view kRouteChangedMessage = "Audio input changed during recording. Recording stopped.";

bool isFallback(const audio::AudioRouteSnapshot& route) {
  return route.routePolicy == audio::CaptureRoutePolicy::automaticBuiltInFallback;
}

}  // namespace

void CaptureSession::handleCaptureEngineStarted(StartedCapture started) {
  const auto& clock = main_.clock();
  const auto engineStartMs = fmt::roundedMilliseconds(clock.monotonicNow() - started.engineStartedAt);
  const auto& inputs = started.inputs;
  if (controlPlane_.captureStartGeneration() != started.captureStartGeneration ||
      controlPlane_.topologyGeneration() != started.route.topologyGeneration) {
    if (isFallback(started.route)) {
      auto metadata = audioInput_.routeDiagnosticsMetadata(started.route);
      metadata.emplace("retryOrdinal", std::to_string(inputs.retryOrdinal));
      log_.warning("audio.input.automatic_fallback.route_changed_during_arming",
                   "Automatic built-in fallback invalidated by route change during arming", "audio",
                   captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
    }
    progress_.engineStartInFlight = false;
    progress_.deferredStop = false;
    recordingStartupState_ = RecordingStartupState::inactive;
    controlPlane_.recordFailure(
        {audio::AudioFailureReason::Kind::captureCancelledByRouteChange, std::nullopt});
    stopRecorderFully();
    recoverStalledTap(kRouteChangedMessage, "Route changed during engine start");
    return;
  }
  progress_.engineStartInFlight = false;
  controlPlane_.enterPhase(audio::CaptureStartupPhase::arming);
  auto metadata = audioInput_.routeDiagnosticsMetadata(started.route);
  metadata.emplace("context", inputs.contextText());
  metadata.emplace("retryOrdinal", std::to_string(inputs.retryOrdinal));
  metadata.emplace("engineStartMs", std::to_string(engineStartMs));
  metadata.emplace("routeQuietWaitMs", std::to_string(started.routeQuietWaitMs));
  metadata.emplace("usingWarmEngine", fmt::flag(started.usingWarmEngine));
  metadata.emplace("boundInputDeviceID",
                   started.boundInputDeviceID ? std::to_string(*started.boundInputDeviceID) : "nil");
  log_.info("recording.engine_started", "Recording engine started; waiting for audio tap callbacks", "audio",
            captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
  if (!progress_.deferredStop && recordingMode_ == RecordingMode::ptt && !neighbours_.triggerKeyIsDown()) {
    log_.warning("recording.late_key_release_detected",
                 "PTT key no longer held after engine start — synthesizing deferred stop", "app");
    progress_.deferredStop = true;
  }
  spawnColdStartArming(std::move(started));
}

void CaptureSession::spawnColdStartArming(StartedCapture started) {
  spawnCaptureTask(
      [started = std::move(started)](CaptureSession& self) { return self.awaitColdStartAudioFlow(started); });
}

runtime::Task<> CaptureSession::awaitColdStartAudioFlow(StartedCapture started) {
  const auto& clock = main_.clock();
  const auto armingStartedAt = clock.monotonicNow();
  const auto& attemptID = started.inputs.attemptID;
  auto isStale = [&] { return attemptID && recordingAttemptID_ != attemptID; };
  auto isArming = [&] {
    return state_.get() == State::recording && recordingStartupState_ == RecordingStartupState::arming;
  };
  while (clock.monotonicNow() - armingStartedAt < kArmingLimit) {
    if (!isArming() || isStale()) co_return;
    if (controlPlane_.topologyGeneration() != started.route.topologyGeneration) {
      if (isFallback(started.route)) {
        auto metadata = audioInput_.routeDiagnosticsMetadata(started.route);
        metadata.emplace("retryOrdinal", std::to_string(started.inputs.retryOrdinal));
        log_.warning("audio.input.automatic_fallback.route_changed_during_arming",
                     "Automatic built-in fallback invalidated before audio callbacks arrived", "audio",
                     captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
      }
      progress_.deferredStop = false;
      recordingStartupState_ = RecordingStartupState::inactive;
      controlPlane_.recordFailure(
          {audio::AudioFailureReason::Kind::captureCancelledByRouteChange, std::nullopt});
      recoverStalledTap(kRouteChangedMessage, "Route changed during audio arming");
      co_return;
    }
    const auto counters = recorder_->health();
    if (counters.tapCallbackCount >= kRequiredTapCallbacks) {
      log_.info("recording.cold_start_armed", "Cold-start audio flow established", "app",
                captureDiagnosticsMetadata({{"tapCallbacks", std::to_string(counters.tapCallbackCount)},
                                            {"sampleCount", std::to_string(counters.sampleCount)},
                                            {"elapsedMs", std::to_string(fmt::roundedMilliseconds(
                                                              clock.monotonicNow() - armingStartedAt))},
                                            {"requiredTapCallbacks", std::to_string(kRequiredTapCallbacks)},
                                            {"retryOrdinal", std::to_string(started.inputs.retryOrdinal)}},
                                           activeCaptureIntent_));
      markCaptureArmed(started, counters, armingStartedAt);
      co_return;
    }
    try {
      auto poll = runtime::sleep(kArmingPoll);
      co_await poll;
    } catch (const runtime::CancellationError&) {
    }
  }
  if (!isArming() || isStale()) co_return;
  log_.error(
      "recording.cold_start_arming_failed", "Cold-start audio flow never established", "app",
      captureDiagnosticsMetadata(
          {{"elapsedMs", std::to_string(fmt::roundedMilliseconds(clock.monotonicNow() - armingStartedAt))},
           {"deferredStop", fmt::flag(progress_.deferredStop)},
           {"requiredTapCallbacks", std::to_string(kRequiredTapCallbacks)},
           {"requestToFailureMs",
            std::to_string(fmt::roundedMilliseconds(clock.now() - started.inputs.requestedAt))},
           {"retryOrdinal", std::to_string(started.inputs.retryOrdinal)}},
          activeCaptureIntent_));
  progress_.deferredStop = false;
  recordingStartupState_ = RecordingStartupState::inactive;
  controlPlane_.recordFailure({audio::AudioFailureReason::Kind::engineStartedNoBuffers, std::nullopt});
  recoverStalledTap("Microphone started but did not deliver audio. Try again.",
                    "Cold-start audio flow did not establish within 3s");
}

void CaptureSession::markCaptureArmed(const StartedCapture& started,
                                      const audio::AudioRecordingHealth& counters,
                                      runtime::MonotonicTime armingStartedAt) {
  const auto& inputs = started.inputs;
  if (inputs.attemptID && recordingAttemptID_ != inputs.attemptID) {
    stopRecorderForStaleAttempt(inputs.attemptID);
    audioInput_.endSystemOutputMuting(*inputs.attemptID, "stale_arming_attempt");
    return;
  }
  if (state_.get() != State::recording || recordingStartupState_ != RecordingStartupState::arming) return;
  if (controlPlane_.topologyGeneration() != started.route.topologyGeneration) {
    controlPlane_.recordFailure(
        {audio::AudioFailureReason::Kind::captureCancelledByRouteChange, std::nullopt});
    stopRecorderFully();
    recoverStalledTap(kRouteChangedMessage, "Route changed while arming");
    return;
  }
  const auto& clock = main_.clock();
  progress_.engineStartInFlight = false;
  recordingStartupState_ = RecordingStartupState::active;
  controlPlane_.markRecording(recorder_->currentRouteDiagnostics(), started.route.actualRouteDevice);
  const auto startedAt = clock.now();
  progress_.recordingStartedAt = startedAt;
  progress_.recordingRequestedAt = inputs.requestedAt;
  progress_.firstNonSilentAt.reset();
  progress_.lastSpeechDetectedAt.reset();
  progress_.silenceWarningShownAt.reset();
  progress_.hasDetectedSpeechThisRecording = false;
  durationWarningActive_ = false;
  progress_.recentRMSValues.clear();
  neighbours_.startLiveTranscriptPreview();
  startLevelAndDiagnosticsTimers();
  pillPresenter_.updatePillWindowVisibility();
  const auto requestToArmedMs =
      std::max<std::int64_t>(0, fmt::roundedMilliseconds(startedAt - inputs.requestedAt));
  const auto firstTapMs =
      std::max<std::int64_t>(0, fmt::roundedMilliseconds(clock.monotonicNow() - armingStartedAt));
  log_.info(
      "recording.armed", "Audio capture armed with confirmed tap callbacks", "audio",
      captureDiagnosticsMetadata({{"requestToArmedMs", std::to_string(requestToArmedMs)},
                                  {"firstTapMs", std::to_string(firstTapMs)},
                                  {"tapCallbacks", std::to_string(counters.tapCallbackCount)},
                                  {"sampleCount", std::to_string(counters.sampleCount)},
                                  {"usingWarmEngine", fmt::flag(started.usingWarmEngine)},
                                  {"skipStartSound", "true"},
                                  {"skipStartSoundReason", "start_sound_disabled"},
                                  {"requestedSkipStartSound", fmt::flag(inputs.requestedSkipStartSound)},
                                  {"deferredStop", fmt::flag(progress_.deferredStop)},
                                  {"retryOrdinal", std::to_string(inputs.retryOrdinal)}},
                                 activeCaptureIntent_));
  if (!progress_.deferredStop) {
    if (inputs.onArmed) inputs.onArmed();
    return;
  }
  progress_.deferredStop = false;
  if (inputs.onArmed) inputs.onArmed();
  log_.info("recording.deferred_stop_executing", "Executing deferred stop after capture armed", "app",
            captureDiagnosticsMetadata({{"tapCallbacks", std::to_string(counters.tapCallbackCount)},
                                        {"sampleCount", std::to_string(counters.sampleCount)}},
                                       activeCaptureIntent_));
  stopRecordingAndTranscribe(std::nullopt);
}

void CaptureSession::recordingStartedDirect(std::optional<foundation::Uuid> attemptID, RecordingMode mode,
                                            bool isPushToTalk) {
  log_.info("recording.started_direct", "Recording started from direct path", "app",
            captureDiagnosticsMetadata({{"attemptID", attemptID ? attemptID->uuidString() : "unknown"},
                                        {"mode", fmt::recordingModeName(mode)},
                                        {"context", isPushToTalk ? "ptt" : "toggle"}},
                                       activeCaptureIntent_));
}

}  // namespace tavrin::app
