// The one entry every capture begins through, and its counterpart: the request resets the
// session for a new capture, clears what competes with it, begins output muting and starts
// the capture start; cancel ends a capture without transcription.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Permissions.h"
#include "audio/RecordingBackup.h"
#include "platform/proc/ProcReaders.h"

namespace tavrin::app {

namespace {

bool keepsNoticeForNewCapture(const std::optional<TransientPillState>& notice) {
  return notice && (std::holds_alternative<TransientPillState::ContextDetected>(notice->value) ||
                    std::holds_alternative<TransientPillState::CommandDetected>(notice->value));
}

}  // namespace

bool AppState::blockForMicrophonePermission() {
  const auto status = permissions_->microphoneAuthorization();
  if (status == audio::MicrophoneAuthorization::authorized) return false;
  logWarning("recording.blocked_permission", "Recording blocked due to microphone permission", "app",
             {{"status", std::string(audio::microphoneAuthorizationName(status))}});
  permissions_->micPermissionGranted = false;
  errorMessage = std::string(Permissions::kMicrophoneRequiredMessage);
  return true;
}

void AppState::requestRecording(RecordingMode mode, bool isPushToTalk, bool skipStartSound) {
  if (mode == RecordingMode::none) return;
  if (blockForMicrophonePermission()) {
    captureSession().state = State::awaitingMicrophone;
    captureSession().resetCaptureState(false, true);
    return;
  }
  if (pillPresenter_->pillErrorState().get()) pillPresenter_->dismissPillError();
  updateAssistantCardsForRequest();
  if (!keepsNoticeForNewCapture(pillPresenter_->transientFeedback().get())) {
    pillPresenter_->publishTransientFeedback(std::nullopt);
    captureSession().silenceWarningShownAt.reset();
    pillPresenter_->refreshPill();
  }
  audioControlPlane_.clearFailure();
  cancelAudioPreflightForCapture();
  const auto backupFolder = environment_->directories().recordingBackupDirectory();
  if (captureSession().pendingRetryBackupID)
    audio::RecordingBackup::remove(*captureSession().pendingRetryBackupID, backupFolder);
  audioInput_->cancelWarmEngineIdleTimer();
  speechModel().startSpeechModelWarmupIfNeeded("recording_start");
  captureSession().pendingRetryAudio.reset();
  captureSession().pendingRetryBackupID.reset();
  captureSession().pendingRetryIntent.reset();
  captureSession().deferredStop = false;
  // Audio held from a stalled recording goes only to its own restart; otherwise its interim
  // backup stays on disk for the recovery of stranded recordings.
  if (!captureSession().restartingAfterStall) {
    captureSession().heldStallSamples.clear();
    captureSession().heldStallBackupID.reset();
  }

  captureSession().state = State::recording;
  captureSession().setRecordingMode(mode);
  captureSession().recordingStartupState = RecordingStartupState::arming;
  errorMessage = std::nullopt;
  const auto requestedAt = main_.clock().now();
  captureSession().recordingRequestedAt = requestedAt;
  captureSession().recordingStartedAt.reset();
  captureSession().firstNonSilentAt.reset();
  captureSession().lastSpeechDetectedAt.reset();
  captureSession().silenceWarningShownAt.reset();
  captureSession().hasDetectedSpeechThisRecording = false;
  captureSession().durationWarningActive = false;
  captureSession().startupRetryUsed = false;
  captureSession().recordingStartRetryOrdinal = 0;
  ++captureSession().captureEpoch;
  captureSession().recentRMSValues.clear();
  pillPresenter_->placePillWindow(false);
  pillPresenter_->updatePillWindowVisibility();

  const auto attemptID = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  captureSession().recordingAttemptID = attemptID;
  audioInput_->beginSystemOutputMuting(attemptID, "recording_requested");
  captureSession().engineStartInFlight = true;
  if (runtimeEvents_->hasProcessSnapshotTimer() &&
      runtimeEvents_->processSnapshotIntervalSeconds() != RuntimeEvents::kCaptureSnapshotIntervalSeconds) {
    runtimeEvents_->scheduleProcessSnapshotTimer("recording_start",
                                                 RuntimeEvents::kCaptureSnapshotIntervalSeconds);
  } else if (runtimeEvents_->hasProcessSnapshotTimer()) {
    runtimeEvents_->captureProcessSnapshot("recording_start");
  }
  logInfo("recording.requested", "Recording requested; arming audio capture", "app",
          captureSession().captureDiagnosticsMetadata({{"attemptID", attemptID.uuidString()},
                                                       {"mode", session_format::recordingModeName(mode)},
                                                       {"context", isPushToTalk ? "ptt" : "toggle"},
                                                       {"retryOrdinal", "0"}},
                                                      captureSession().activeCaptureIntent));
  CaptureStartInputs inputs{isPushToTalk, mode, attemptID, requestedAt, skipStartSound, 0, {}};
  inputs.onArmed = [weak = weak_from_this(), attemptID, mode, isPushToTalk] {
    if (auto self = weak.lock()) self->captureSession().recordingStartedDirect(attemptID, mode, isPushToTalk);
  };
  captureSession().spawnCaptureStartTask(std::move(inputs));
}

// A follow-up listens under the answer it follows; any other capture closes the answer.
void AppState::updateAssistantCardsForRequest() {
  const auto& answer = ask().assistantTurnAnswerState.get();
  if (!answer) {
    ask().assistantTurnFollowUpState = std::nullopt;
    return;
  }
  if (captureSession().activeCaptureIntent && captureSession().activeCaptureIntent->isAssistantFollowUp) {
    ask().assistantTurnFollowUpState = ask::AssistantTurnFollowUpState{
        ask::AssistantTurnFollowUpPhase::listening, std::nullopt, answer->body, std::nullopt,
        captureSession().activeCaptureIntent->assistantFollowUpInputMode};
    return;
  }
  ask().assistantTurnAnswerState = std::nullopt;
  ask().assistantTurnFollowUpState = std::nullopt;
  pillPresenter_->refreshPill();
}

void AppState::cancelRecording() {
  const auto attempt = captureSession().recordingAttemptID;
  captureSession().deferredStop = false;
  captureSession().recordingAttemptID.reset();
  captureSession().recordingStartRetryOrdinal = 0;
  captureSession().stopLevelMonitoring();
  captureSession().stopRecorderFully();
  if (attempt) audioInput_->endSystemOutputMuting(*attempt, "recording_cancelled");
  audioInput_->clearWarmEngineRoute();
  // A cancel drops the audio a stalled recording held for its restart too.
  if (captureSession().heldStallBackupID)
    audio::RecordingBackup::remove(*captureSession().heldStallBackupID,
                                   environment_->directories().recordingBackupDirectory());
  captureSession().heldStallBackupID.reset();
  captureSession().heldStallSamples.clear();
  captureSession().state = State::ready;
  captureSession().setRecordingMode(RecordingMode::none);
  ask().assistantTurnFollowUpState = std::nullopt;
  captureSession().resetCaptureState(false, true);
  pillPresenter_->publishTransientFeedback(std::nullopt);
  captureSession().silenceWarningShownAt.reset();
  pillPresenter_->refreshPill();
  logInfo("recording.cancelled", "Recording cancelled", "app");
}

void AppState::cancelAudioPreflightForCapture() {
  if (!audioPreflightTask) return;
  audioPreflightTask->cancel();
  audioPreflightTask.reset();
  if (audioPreflightStatus.get() == AudioPreflightStatus::warming)
    audioPreflightStatus = AudioPreflightStatus::idle;
  ++captureSession().startupAudioPreflightRetryGeneration;
  if (captureSession().startupAudioPreflightRetryTask)
    captureSession().startupAudioPreflightRetryTask->cancel();
  captureSession().startupAudioPreflightRetryTask.reset();
  captureSession().startupAudioPreflightAttemptNumber = 0;
  captureSession().stopRecorderFully();
  recorder_->setMeterOnly(false);
  audioControlPlane_.enterPhase(audio::CaptureStartupPhase::idle);
  logInfo("audio.preflight.cancelled_for_capture", "Cancelled audio preflight to start capture", "audio");
}

// The installed sounds beside the executable, else the source tree's (a build run in place).
audio::SoundCues& AppState::soundCues() {
  if (!soundCues_)
    soundCues_ = std::make_unique<audio::SoundCues>(
        *soundCueLoader_,
        std::vector<std::filesystem::path>{
            audio::SoundCues::installedSoundsBeside(foundation::proc::executablePath()),
            audio::SoundCues::sourceTreeSounds()},
        environment_->defaults(), foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
        main_.clock());
  return *soundCues_;
}

}  // namespace tavrin::app
