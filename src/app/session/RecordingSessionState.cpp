// The state of one capture as the other session steps share it: the capture intent going
// in and out, the reset after a capture, the log metadata of captures and routes, the
// monitor's teardown and the recorder's stop per attempt; and what other objects may change
// of a capture: its epoch, the audio kept for a retry, the preflights and timers they stop.
#include <utility>

#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"

namespace tavrin::app {

namespace {

bool isContextNotice(const std::optional<TransientPillState>& notice) {
  if (!notice) return false;
  return std::holds_alternative<TransientPillState::ContextDetected>(notice->value) ||
         std::holds_alternative<TransientPillState::AssistantWorking>(notice->value) ||
         std::holds_alternative<TransientPillState::CommandDetected>(notice->value);
}

}  // namespace

void CaptureSession::applyCaptureIntent(CaptureIntent intent) {
  currentDestination_ = intent.destination;
  progress_.isCommandModeRecording = intent.isCommandMode;
  progress_.currentDictationContext = intent.dictationContext;
  activeCaptureIntent_ = std::move(intent);
}

CaptureIntent CaptureSession::makeCaptureIntent(std::optional<shortcuts::HotkeyAction> action) const {
  CaptureIntent intent;
  intent.action = action.value_or(progress_.isCommandModeRecording ? shortcuts::HotkeyAction::command
                                                                   : shortcuts::HotkeyAction::dictate);
  intent.isCommandMode = progress_.isCommandModeRecording;
  intent.dictationContext = progress_.currentDictationContext;
  const bool hasSelection = progress_.currentDictationContext &&
                            progress_.currentDictationContext->selectedText &&
                            !progress_.currentDictationContext->selectedText->empty();
  intent.selectionStatus = hasSelection ? insertion::ContextCapture::SelectionStatus::confirmed
                                        : insertion::ContextCapture::SelectionStatus::missing;
  return intent;
}

void CaptureSession::resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext) {
  if (recordingAttemptID_) audioInput_.endSystemOutputMuting(*recordingAttemptID_, "capture_finished");
  if (activeCaptureIntent_ && activeCaptureIntent_->askScreenshotPrefetchTask)
    activeCaptureIntent_->askScreenshotPrefetchTask->cancel();
  activeCaptureIntent_.reset();
  recordingAttemptID_.reset();
  progress_.recordingRequestedAt.reset();
  progress_.recordingStartedAt.reset();
  progress_.firstNonSilentAt.reset();
  recordingStartupState_ = RecordingStartupState::inactive;
  progress_.recordingStartRetryOrdinal = 0;
  progress_.isCommandModeRecording = false;
  currentDestination_ = RecordingDestination::cursor;
  if (clearDictationContext) this->clearDictationContext();
  if (clearPendingRetryIntent) pendingRetryIntent.reset();
  if (isContextNotice(pillPresenter_.transientFeedback().get())) dismissTransientFeedback();
  const auto current = state_.get();
  if (current != State::recording && current != State::transcribing)
    neighbours_.stopLiveTranscriptPreview(false, true, "capture_finished");
  neighbours_.captureFinished();
}

void CaptureSession::clearDictationContext() {
  progress_.currentDictationContext.reset();
  progress_.dictationPasteTarget.reset();
  contextAppIcon_ = nullptr;
}

foundation::DiagnosticLog::Metadata CaptureSession::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  if (recordingAttemptID_) base.emplace("attemptID", recordingAttemptID_->uuidString());
  base.merge(audioInput_.routeDiagnosticsMetadata(std::nullopt));
  base.emplace("deterministicFastPathV2Enabled", "true");
  if (intent) base.merge(intent->diagnosticsMetadata());
  return base;
}

void CaptureSession::stopLevelMonitoring() {
  backups_.endLiveRecordingBackup();
  if (monitor_.levelTimer) monitor_.levelTimer->invalidate();
  if (monitor_.diagnosticsTimer) monitor_.diagnosticsTimer->invalidate();
  monitor_.levelTimer.reset();
  monitor_.diagnosticsTimer.reset();
  levelMeter_.update(0);
  monitor_.smoothedAudioLevel = 0;
  progress_.silenceWarningShownAt.reset();
}

void CaptureSession::setRecordingMode(RecordingMode mode) {
  recordingMode_ = mode;
  neighbours_.syncToggleRecordingFlag();
  isPTTRecording_ = mode == RecordingMode::ptt;
}

std::vector<float> CaptureSession::stopRecorderFully() {
  monitor_.recorderStartedByAttempt = false;
  monitor_.recorderStartAttemptID.reset();
  return recorder_->stopRecording();
}

// A newer attempt may have started the shared recorder meanwhile: only the attempt that
// started it (or an attempt when none did) may stop it.
void CaptureSession::stopRecorderForStaleAttempt(const std::optional<foundation::Uuid>& attemptID) {
  if (monitor_.recorderStartedByAttempt && monitor_.recorderStartAttemptID != attemptID) return;
  stopRecorderFully();
}

void CaptureSession::keepAudioForRetry(std::vector<float> samples, std::optional<std::string> backupID,
                                       CaptureIntent intent) {
  progress_.pendingRetryAudio = std::move(samples);
  progress_.pendingRetryBackupID = std::move(backupID);
  pendingRetryIntent = std::move(intent);
}

void CaptureSession::forgetAudioForRetry() {
  progress_.pendingRetryAudio.reset();
  progress_.pendingRetryBackupID.reset();
  pendingRetryIntent.reset();
}

void CaptureSession::stopMonitorTimers() {
  if (monitor_.levelTimer) monitor_.levelTimer->invalidate();
  if (monitor_.diagnosticsTimer) monitor_.diagnosticsTimer->invalidate();
}

void CaptureSession::setDictationPasteTarget(std::optional<insertion::PasteTarget> target) {
  progress_.dictationPasteTarget = std::move(target);
}

void CaptureSession::attachAskScreenshotPrefetch(
    std::optional<runtime::TaskHandle<std::optional<cleanup::DictationContextScreenshot>>> task) {
  if (activeCaptureIntent_) activeCaptureIntent_->askScreenshotPrefetchTask = std::move(task);
}

}  // namespace tavrin::app
