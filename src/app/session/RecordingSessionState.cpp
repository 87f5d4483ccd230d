// The state of one capture as the other session steps share it: the capture intent going
// in and out, the reset after a capture, the log metadata of captures and routes, the
// monitor's teardown and the recorder's stop per attempt.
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
  currentDestination = intent.destination;
  isCommandModeRecording = intent.isCommandMode;
  currentDictationContext = intent.dictationContext;
  activeCaptureIntent = std::move(intent);
}

CaptureIntent CaptureSession::makeCaptureIntent(std::optional<shortcuts::HotkeyAction> action) const {
  CaptureIntent intent;
  intent.action = action.value_or(isCommandModeRecording ? shortcuts::HotkeyAction::command
                                                         : shortcuts::HotkeyAction::dictate);
  intent.isCommandMode = isCommandModeRecording;
  intent.dictationContext = currentDictationContext;
  const bool hasSelection = currentDictationContext && currentDictationContext->selectedText &&
                            !currentDictationContext->selectedText->empty();
  intent.selectionStatus = hasSelection ? insertion::ContextCapture::SelectionStatus::confirmed
                                        : insertion::ContextCapture::SelectionStatus::missing;
  return intent;
}

void CaptureSession::resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext) {
  if (recordingAttemptID) audioInput_.endSystemOutputMuting(*recordingAttemptID, "capture_finished");
  if (activeCaptureIntent && activeCaptureIntent->askScreenshotPrefetchTask)
    activeCaptureIntent->askScreenshotPrefetchTask->cancel();
  activeCaptureIntent.reset();
  recordingAttemptID.reset();
  recordingRequestedAt.reset();
  recordingStartedAt.reset();
  firstNonSilentAt.reset();
  recordingStartupState = RecordingStartupState::inactive;
  recordingStartRetryOrdinal = 0;
  isCommandModeRecording = false;
  currentDestination = RecordingDestination::cursor;
  if (clearDictationContext) this->clearDictationContext();
  if (clearPendingRetryIntent) pendingRetryIntent.reset();
  if (isContextNotice(pillPresenter_.transientFeedback().get())) dismissTransientFeedback();
  const auto current = state.get();
  if (current != State::recording && current != State::transcribing)
    neighbours_.stopLiveTranscriptPreview(false, true, "capture_finished");
  neighbours_.captureFinished();
}

void CaptureSession::clearDictationContext() {
  currentDictationContext.reset();
  dictationPasteTarget.reset();
  contextAppIcon = nullptr;
}

foundation::DiagnosticLog::Metadata CaptureSession::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  if (recordingAttemptID) base.emplace("attemptID", recordingAttemptID->uuidString());
  base.merge(audioInput_.routeDiagnosticsMetadata(std::nullopt));
  base.emplace("deterministicFastPathV2Enabled", "true");
  if (intent) base.merge(intent->diagnosticsMetadata());
  return base;
}

void CaptureSession::stopLevelMonitoring() {
  backups_.endLiveRecordingBackup();
  if (levelTimer) levelTimer->invalidate();
  if (diagnosticsTimer) diagnosticsTimer->invalidate();
  levelTimer.reset();
  diagnosticsTimer.reset();
  levelMeter_.update(0);
  smoothedAudioLevel = 0;
  silenceWarningShownAt.reset();
}

void CaptureSession::setRecordingMode(RecordingMode mode) {
  recordingMode = mode;
  neighbours_.syncToggleRecordingFlag();
  isPTTRecording = mode == RecordingMode::ptt;
}

std::vector<float> CaptureSession::stopRecorderFully() {
  recorderStartedByAttempt = false;
  recorderStartAttemptID.reset();
  return recorder_->stopRecording();
}

// A newer attempt may have started the shared recorder meanwhile: only the attempt that
// started it (or an attempt when none did) may stop it.
void CaptureSession::stopRecorderForStaleAttempt(const std::optional<foundation::Uuid>& attemptID) {
  if (recorderStartedByAttempt && recorderStartAttemptID != attemptID) return;
  stopRecorderFully();
}

}  // namespace tavrin::app
