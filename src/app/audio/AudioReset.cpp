// What an audio event (wake, sleep, device or engine change, a failed start, a manual retry)
// does to a capture in progress and to the audio path: a silent restart early in a capture,
// a salvage into a transcription when enough was said, a cancel otherwise; and the reset that
// tears the audio path down and refreshes the devices 0.3 s later. Main executor.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;

constexpr std::string_view kResetLogCategory = "audio";
constexpr auto kStartupGracePeriod = std::chrono::milliseconds(2000);
constexpr auto kAudioSettleDelay = std::chrono::milliseconds(300);
// 0.3 s at 16 kHz: at most this many samples are not worth transcribing.
constexpr std::size_t kSalvageThresholdSamples = 4800;

std::string reasonName(AppState::AudioResetReason reason) {
  return std::string(foundation::wireValue(reason));
}

bool isRouteEvent(AppState::AudioResetReason reason) {
  using Reason = AppState::AudioResetReason;
  return reason == Reason::defaultInputChanged || reason == Reason::deviceListChanged ||
         reason == Reason::engineConfigChanged;
}

}  // namespace

void AppState::salvageCaptureAfterAudioLifecycleEvent(AudioResetReason reason) {
  if (captureSession().state.get() != State::recording) {
    performAudioReset(reason, false);
    return;
  }
  const auto now = main_.clock().now();
  if (isRouteEvent(reason) && captureSession().recordingStartedAt &&
      now - *captureSession().recordingStartedAt < kStartupGracePeriod &&
      !captureSession().startupRetryUsed && !captureSession().hasDetectedSpeechThisRecording) {
    restartCaptureSilently(reason);
    return;
  }

  // Stop the capture; both outcomes log it.
  const auto attempt = captureSession().recordingAttemptID;
  captureSession().stopLevelMonitoring();
  pillPresenter_->publishTransientFeedback(std::nullopt);
  captureSession().silenceWarningShownAt.reset();
  pillPresenter_->refreshPill();
  auto samples = recorder_->stopRecording();
  if (attempt) audioInput_->endSystemOutputMuting(*attempt, "audio_lifecycle_abort");
  clearWarmEngineRoute();
  const auto intent = captureSession().activeCaptureIntent ? *captureSession().activeCaptureIntent
                                                           : captureSession().makeCaptureIntent(std::nullopt);
  const auto mode = captureSession().recordingMode;
  captureSession().setRecordingMode(RecordingMode::none);
  logWarning(
      "recording.cancelled.audio_lifecycle", "Cancelled active capture due to audio lifecycle event",
      kResetLogCategory,
      captureSession().captureDiagnosticsMetadata(
          {{"reason", reasonName(reason)}, {"capturedSamples", std::to_string(samples.size())}}, intent));

  if (samples.size() <= kSalvageThresholdSamples) {
    captureSession().state = State::ready;
    captureSession().resetCaptureState(false, true);
    presentCaptureStartFailure(
        {audio::AudioFailureReason::Kind::captureCancelledByRouteChange, std::nullopt});
    performAudioReset(reason, true);
    return;
  }

  captureSession().state = State::transcribing;
  transcribingStatusMessage = std::nullopt;
  auto backupID = captureSession().saveRecordingBackup(samples, {});
  logInfo("transcription.start", "Transcription started (salvaged from device change)", "app",
          captureSession().captureDiagnosticsMetadata(
              {{"backend", "Parakeet v3"},
               {"durationSeconds", fmt::fixed("%.1f", samples.size() / 16000.0)},
               {"mode", std::string(foundation::wireValue(mode))},
               {"reason", reasonName(reason)}},
              intent));
  main_.post([self = shared_from_this(), samples = std::move(samples), backupID = std::move(backupID), intent,
              reason]() mutable {
    self->transcribeSalvagedCapture(std::move(samples), std::move(backupID), intent, reason);
  });
}

void AppState::restartCaptureSilently(AudioResetReason reason) {
  captureSession().startupRetryUsed = true;
  audioControlPlane_.enterPhase(audio::CaptureStartupPhase::recovering);
  const auto mode = captureSession().recordingMode;
  const bool isPushToTalk = captureSession().isPTTRecording.get();
  logInfo("recording.startup_retry", "Route change during startup grace period — silently restarting engine",
          kResetLogCategory,
          captureSession().captureDiagnosticsMetadata(
              {{"reason", reasonName(reason)}, {"mode", std::string(foundation::wireValue(mode))}},
              captureSession().activeCaptureIntent));
  captureSession().stopLevelMonitoring();
  recorder_->stopRecording();
  clearWarmEngineRoute();
  // The muting, the capture intent and the attempt stay: the pill keeps showing the recording.
  main_.postAfter(kAudioSettleDelay, [weak = weak_from_this(), isPushToTalk, mode] {
    if (auto self = weak.lock()) self->restartCaptureAfterStartupRetry(isPushToTalk, mode);
  });
}

void AppState::restartCaptureAfterStartupRetry(bool isPushToTalk, RecordingMode mode) {
  if (captureSession().state.get() != State::recording) return;
  if (!captureSession().recordingAttemptID)
    captureSession().recordingAttemptID = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  captureSession().recordingStartRetryOrdinal += 1;
  captureSession().recordingStartedAt.reset();
  captureSession().recordingStartupState = RecordingStartupState::arming;
  captureSession().engineStartInFlight = true;
  CaptureStartInputs inputs;
  inputs.isPushToTalk = isPushToTalk;
  inputs.mode = mode;
  inputs.attemptID = captureSession().recordingAttemptID;
  inputs.requestedAt = captureSession().recordingRequestedAt.value_or(main_.clock().now());
  // A silent restart: the user already heard the start.
  inputs.requestedSkipStartSound = true;
  inputs.retryOrdinal = captureSession().recordingStartRetryOrdinal;
  inputs.onArmed = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->logStartupRetrySuccess();
  };
  spawnCaptureStartTask(std::move(inputs));
}

void AppState::logStartupRetrySuccess() {
  audioControlPlane_.clearFailure();
  logInfo("recording.startup_retry.success", "Engine restarted after route change", kResetLogCategory,
          captureSession().captureDiagnosticsMetadata(
              {{"retryOrdinal", std::to_string(captureSession().recordingStartRetryOrdinal)}},
              captureSession().activeCaptureIntent));
}

void AppState::transcribeSalvagedCapture(std::vector<float> samples, std::optional<std::string> backupID,
                                         CaptureIntent intent, AudioResetReason reason) {
  sessionNeighbours->runTranscriptionPipeline(
      *this, TranscriptionHandOff{std::move(samples), std::move(backupID), std::move(intent), std::nullopt,
                                  true, std::nullopt});
  // A recording started after the salvage (the watchdog may have ended its transcription)
  // must not be torn down: the reset waits for the next capture request.
  const auto current = captureSession().state.get();
  if (current == State::recording || current == State::transcribing) {
    audioNeedsReset = true;
    return;
  }
  performAudioReset(reason, false);
}

void AppState::performAudioReset(AudioResetReason reason, bool keepError) {
  logInfo("audio.reset.started", "Audio reset started", kResetLogCategory,
          {{"reason", reasonName(reason)},
           {"state", std::string(diagnostics_->stateDiagnosticName())},
           {"recordingMode", std::string(foundation::wireValue(captureSession().recordingMode))},
           {"activeDevice", audioInput_->activeInputDeviceName.get()},
           {"activeUID", audioInput_->activeInputDeviceUID.get()}});
  const auto attempt = captureSession().recordingAttemptID;
  captureSession().stopLevelMonitoring();
  if (warmEngineIdleTimer) warmEngineIdleTimer->invalidate();
  warmEngineIdleTimer.reset();
  recorder_->stopRecording();
  if (attempt) audioInput_->endSystemOutputMuting(*attempt, "audio_reset");
  clearWarmEngineRoute();
  if (auto& preflight = captureSession().audioPreflightTask; preflight && !preflight->isDone()) {
    preflight->cancel();
    preflight.reset();
    audioPreflightStatus = AudioPreflightStatus::idle;
  }
  captureSession().setRecordingMode(RecordingMode::none);
  captureSession().currentDestination = RecordingDestination::cursor;
  audioNeedsReset = false;
  captureSession().deferredStop = false;
  captureSession().engineStartInFlight = false;
  captureSession().recordingAttemptID.reset();
  captureSession().recordingStartRetryOrdinal = 0;
  captureSession().recordingStartupState = RecordingStartupState::inactive;
  captureSession().consecutiveTapStalls = 0;
  audioControlPlane_.enterPhase(audio::CaptureStartupPhase::idle);
  if (!keepError && reason != AudioResetReason::startFailed && errorMessage.get()) {
    errorMessage = std::nullopt;
    audioControlPlane_.clearFailure();
  }
  main_.postAfter(kAudioSettleDelay, [weak = weak_from_this(), reason] {
    if (auto self = weak.lock()) self->resetAudioAfterLifecycleEvent(reason);
  });
}

void AppState::resetAudioAfterLifecycleEvent(AudioResetReason reason) {
  audioInput_->refreshInputDevices();
  if (captureSession().state.get() != State::transcribing) refreshReadinessState();
  if (audioInput_->availableInputDevices.get().empty())
    logWarning("audio.reset.no_devices", "No input devices available after reset", kResetLogCategory,
               {{"reason", reasonName(reason)}});
  logInfo("audio.reset.completed", "Audio reset completed", kResetLogCategory,
          {{"reason", reasonName(reason)},
           {"activeDevice", audioInput_->activeInputDeviceName.get()},
           {"activeUID", audioInput_->activeInputDeviceUID.get()}});
}

}  // namespace tavrin::app
