// What an audio event (wake, sleep, device or engine change) does to the capture: deferred
// while a transcription runs, a silent restart early in a recording, a salvage into a
// transcription when enough was said, a cancel otherwise; the audio input's reset follows.
// Main executor.
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/session/CaptureStartInputs.h"
#include "app/session/SessionFormat.h"
#include "app/session/SessionNeighbours.h"
#include "foundation/JsonEnum.h"
#include "foundation/RandomSource.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kSalvageLogCategory = "audio";
constexpr auto kSalvageStartupGracePeriod = std::chrono::milliseconds(2000);
constexpr auto kSalvageRestartSettleDelay = std::chrono::milliseconds(300);

std::string salvageReasonName(AudioResetReason reason) { return std::string(foundation::wireValue(reason)); }

bool isSalvageRouteEvent(AudioResetReason reason) {
  using Reason = AudioResetReason;
  return reason == Reason::defaultInputChanged || reason == Reason::deviceListChanged ||
         reason == Reason::engineConfigChanged;
}

}  // namespace

void CaptureSession::handleAudioLifecycleEvent(AudioResetReason reason) {
  switch (state_.get()) {
    case State::transcribing:
      // Never interrupt a transcription: the next capture request performs the owed reset.
      audioInput_.deferResetToNextCapture();
      log_.info("audio.lifecycle.defer_reset", "Audio lifecycle event deferred until transcription completes",
                kSalvageLogCategory, {{"reason", salvageReasonName(reason)}});
      return;
    case State::recording:
      salvageCaptureAfterAudioLifecycleEvent(reason);
      return;
    default:
      audioInput_.performAudioReset(reason, false);
  }
}

void CaptureSession::salvageCaptureAfterAudioLifecycleEvent(AudioResetReason reason) {
  if (state_.get() != State::recording) {
    audioInput_.performAudioReset(reason, false);
    return;
  }
  const auto now = main_.clock().now();
  if (isSalvageRouteEvent(reason) && progress_.recordingStartedAt &&
      now - *progress_.recordingStartedAt < kSalvageStartupGracePeriod && !progress_.startupRetryUsed &&
      !progress_.hasDetectedSpeechThisRecording) {
    restartCaptureSilently(reason);
    return;
  }

  // Stop the capture; both outcomes log it.
  const auto attempt = recordingAttemptID_;
  stopLevelMonitoring();
  pillPresenter_.publishTransientFeedback(std::nullopt);
  progress_.silenceWarningShownAt.reset();
  pillPresenter_.refreshPill();
  auto samples = recorder_->stopRecording();
  if (attempt) audioInput_.endSystemOutputMuting(*attempt, "audio_lifecycle_abort");
  audioInput_.clearWarmEngineRoute();
  const auto intent = activeCaptureIntent_ ? *activeCaptureIntent_ : makeCaptureIntent(std::nullopt);
  const auto mode = recordingMode_;
  setRecordingMode(RecordingMode::none);
  log_.warning("recording.cancelled.audio_lifecycle", "Cancelled active capture due to audio lifecycle event",
               kSalvageLogCategory,
               captureDiagnosticsMetadata({{"reason", salvageReasonName(reason)},
                                           {"capturedSamples", std::to_string(samples.size())}},
                                          intent));

  if (samples.size() <= kMaxTooShortSampleCount16k) {
    state_ = State::ready;
    resetCaptureState(false, true);
    presentCaptureStartFailure(
        {audio::AudioFailureReason::Kind::captureCancelledByRouteChange, std::nullopt});
    audioInput_.performAudioReset(reason, true);
    return;
  }

  state_ = State::transcribing;
  neighbours_.clearTranscribingStatusMessage();
  auto backupID = backups_.saveRecordingBackup(samples, {});
  log_.info("transcription.start", "Transcription started (salvaged from device change)", "app",
            captureDiagnosticsMetadata(
                {{"backend", "Parakeet v3"},
                 {"durationSeconds", session_format::fixed("%.1f", samples.size() / 16000.0)},
                 {"mode", std::string(foundation::wireValue(mode))},
                 {"reason", salvageReasonName(reason)}},
                intent));
  main_.post([weak = weak_from_this(), samples = std::move(samples), backupID = std::move(backupID), intent,
              reason]() mutable {
    if (auto self = weak.lock())
      self->transcribeSalvagedCapture(std::move(samples), std::move(backupID), intent, reason);
  });
}

void CaptureSession::restartCaptureSilently(AudioResetReason reason) {
  progress_.startupRetryUsed = true;
  controlPlane_.enterPhase(audio::CaptureStartupPhase::recovering);
  const auto mode = recordingMode_;
  const bool isPushToTalk = isPTTRecording_.get();
  log_.info("recording.startup_retry",
            "Route change during startup grace period — silently restarting engine", kSalvageLogCategory,
            captureDiagnosticsMetadata(
                {{"reason", salvageReasonName(reason)}, {"mode", std::string(foundation::wireValue(mode))}},
                activeCaptureIntent_));
  stopLevelMonitoring();
  recorder_->stopRecording();
  audioInput_.clearWarmEngineRoute();
  // The muting, the capture intent and the attempt stay: the pill keeps showing the recording.
  main_.postAfter(kSalvageRestartSettleDelay, [weak = weak_from_this(), isPushToTalk, mode] {
    if (auto self = weak.lock()) self->restartCaptureAfterStartupRetry(isPushToTalk, mode);
  });
}

void CaptureSession::restartCaptureAfterStartupRetry(bool isPushToTalk, RecordingMode mode) {
  if (state_.get() != State::recording) return;
  if (!recordingAttemptID_)
    recordingAttemptID_ = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  progress_.recordingStartRetryOrdinal += 1;
  progress_.recordingStartedAt.reset();
  recordingStartupState_ = RecordingStartupState::arming;
  progress_.engineStartInFlight = true;
  CaptureStartInputs inputs;
  inputs.isPushToTalk = isPushToTalk;
  inputs.mode = mode;
  inputs.attemptID = recordingAttemptID_;
  inputs.requestedAt = progress_.recordingRequestedAt.value_or(main_.clock().now());
  // A silent restart: the user already heard the start.
  inputs.requestedSkipStartSound = true;
  inputs.retryOrdinal = progress_.recordingStartRetryOrdinal;
  inputs.onArmed = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->logStartupRetrySuccess();
  };
  spawnCaptureStartTask(std::move(inputs));
}

void CaptureSession::logStartupRetrySuccess() {
  controlPlane_.clearFailure();
  log_.info(
      "recording.startup_retry.success", "Engine restarted after route change", kSalvageLogCategory,
      captureDiagnosticsMetadata({{"retryOrdinal", std::to_string(progress_.recordingStartRetryOrdinal)}},
                                 activeCaptureIntent_));
}

void CaptureSession::transcribeSalvagedCapture(std::vector<float> samples,
                                               std::optional<std::string> backupID, CaptureIntent intent,
                                               AudioResetReason reason) {
  neighbours_.runTranscriptionPipeline(TranscriptionHandOff{
      std::move(samples), std::move(backupID), std::move(intent), std::nullopt, true, std::nullopt});
  // A recording started after the salvage (the watchdog may have ended its transcription)
  // must not be torn down: the reset waits for the next capture request.
  const auto current = state_.get();
  if (current == State::recording || current == State::transcribing) {
    audioInput_.deferResetToNextCapture();
    return;
  }
  audioInput_.performAudioReset(reason, false);
}

void CaptureSession::endCaptureForAudioReset() {
  setRecordingMode(RecordingMode::none);
  currentDestination_ = RecordingDestination::cursor;
  progress_.deferredStop = false;
  progress_.engineStartInFlight = false;
  recordingAttemptID_.reset();
  progress_.recordingStartRetryOrdinal = 0;
  recordingStartupState_ = RecordingStartupState::inactive;
  monitor_.consecutiveTapStalls = 0;
}

}  // namespace tavrin::app
