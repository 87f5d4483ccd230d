// The one entry every capture begins through, and its counterpart: the request resets the
// session for a new capture, clears what competes with it, begins output muting and starts
// the capture start; cancel ends a capture without transcription.
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/session/CaptureStartInputs.h"
#include "app/session/SessionFormat.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {

namespace {

bool keepsNoticeForNewCapture(const std::optional<TransientPillState>& notice) {
  return notice && (std::holds_alternative<TransientPillState::ContextDetected>(notice->value) ||
                    std::holds_alternative<TransientPillState::CommandDetected>(notice->value));
}

}  // namespace

bool CaptureSession::blockForMicrophonePermission() {
  const auto status = permissions_.microphoneAuthorization();
  if (status == audio::MicrophoneAuthorization::authorized) return false;
  log_.warning("recording.blocked_permission", "Recording blocked due to microphone permission", "app",
               {{"status", std::string(audio::microphoneAuthorizationName(status))}});
  permissions_.noteMicrophoneRefused();
  neighbours_.setErrorMessage(std::string(Permissions::kMicrophoneRequiredMessage));
  return true;
}

void CaptureSession::requestRecording(RecordingMode mode, bool isPushToTalk, bool skipStartSound) {
  if (mode == RecordingMode::none) return;
  if (blockForMicrophonePermission()) {
    state_ = State::awaitingMicrophone;
    resetCaptureState(false, true);
    return;
  }
  if (pillPresenter_.pillErrorState().get()) pillPresenter_.dismissPillError();
  updateAssistantCardsForRequest();
  if (!keepsNoticeForNewCapture(pillPresenter_.transientFeedback().get())) {
    pillPresenter_.publishTransientFeedback(std::nullopt);
    progress_.silenceWarningShownAt.reset();
    pillPresenter_.refreshPill();
  }
  controlPlane_.clearFailure();
  if (progress_.pendingRetryBackupID) backups_.removeBackup(*progress_.pendingRetryBackupID);
  audioInput_.cancelWarmEngineIdleTimer();
  neighbours_.startSpeechModelWarmupIfNeeded("recording_start");
  progress_.pendingRetryAudio.reset();
  progress_.pendingRetryBackupID.reset();
  pendingRetryIntent.reset();
  progress_.deferredStop = false;
  // Audio held from a stalled recording goes only to its own restart; otherwise its interim
  // backup stays on disk for the recovery of stranded recordings.
  if (!monitor_.restartingAfterStall) {
    monitor_.heldStallSamples.clear();
    monitor_.heldStallBackupID.reset();
  }

  state_ = State::recording;
  setRecordingMode(mode);
  recordingStartupState_ = RecordingStartupState::arming;
  neighbours_.setErrorMessage(std::nullopt);
  const auto requestedAt = main_.clock().now();
  progress_.recordingRequestedAt = requestedAt;
  progress_.recordingStartedAt.reset();
  progress_.firstNonSilentAt.reset();
  progress_.lastSpeechDetectedAt.reset();
  progress_.silenceWarningShownAt.reset();
  progress_.hasDetectedSpeechThisRecording = false;
  durationWarningActive_ = false;
  progress_.startupRetryUsed = false;
  progress_.recordingStartRetryOrdinal = 0;
  ++progress_.captureEpoch;
  progress_.recentRMSValues.clear();
  pillPresenter_.placePillWindow(false);
  pillPresenter_.updatePillWindowVisibility();

  const auto attemptID = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  recordingAttemptID_ = attemptID;
  audioInput_.beginSystemOutputMuting(attemptID, "recording_requested");
  progress_.engineStartInFlight = true;
  neighbours_.captureStarted();
  log_.info("recording.requested", "Recording requested; arming audio capture", "app",
            captureDiagnosticsMetadata({{"attemptID", attemptID.uuidString()},
                                        {"mode", session_format::recordingModeName(mode)},
                                        {"context", isPushToTalk ? "ptt" : "toggle"},
                                        {"retryOrdinal", "0"}},
                                       activeCaptureIntent_));
  CaptureStartInputs inputs{isPushToTalk, mode, attemptID, requestedAt, skipStartSound, 0, {}};
  inputs.onArmed = [weak = weak_from_this(), attemptID, mode, isPushToTalk] {
    if (auto self = weak.lock()) self->recordingStartedDirect(attemptID, mode, isPushToTalk);
  };
  spawnCaptureStartTask(std::move(inputs));
}

// A follow-up listens under the answer it follows; any other capture closes the answer.
void CaptureSession::updateAssistantCardsForRequest() {
  if (!ask_.assistantTurnAnswerState().get()) {
    ask_.endFollowUp();
    return;
  }
  if (activeCaptureIntent_ && activeCaptureIntent_->isAssistantFollowUp) {
    ask_.beginFollowUp(activeCaptureIntent_->assistantFollowUpInputMode);
    return;
  }
  ask_.closeAnswerAndFollowUp();
  pillPresenter_.refreshPill();
}

void CaptureSession::cancelRecording() {
  const auto attempt = recordingAttemptID_;
  progress_.deferredStop = false;
  recordingAttemptID_.reset();
  progress_.recordingStartRetryOrdinal = 0;
  stopLevelMonitoring();
  stopRecorderFully();
  if (attempt) audioInput_.endSystemOutputMuting(*attempt, "recording_cancelled");
  audioInput_.clearWarmEngineRoute();
  // A cancel drops the audio a stalled recording held for its restart too.
  if (monitor_.heldStallBackupID) backups_.removeBackup(*monitor_.heldStallBackupID);
  monitor_.heldStallBackupID.reset();
  monitor_.heldStallSamples.clear();
  state_ = State::ready;
  setRecordingMode(RecordingMode::none);
  ask_.endFollowUp();
  resetCaptureState(false, true);
  pillPresenter_.publishTransientFeedback(std::nullopt);
  progress_.silenceWarningShownAt.reset();
  pillPresenter_.refreshPill();
  log_.info("recording.cancelled", "Recording cancelled", "app");
}

}  // namespace tavrin::app
