// Ending a capture session and the small shared steps every end of a dictation takes: the
// capture metadata of its events, the error message's auto-clear, the formatting failure
// streaks and the provisional Ask loading state.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext) {
  if (recordingAttemptID)
    logSystemOutputMutingResult(systemAudioMuter_->restore(*recordingAttemptID), "end", "capture_finished",
                                recordingAttemptID);
  if (activeCaptureIntent && activeCaptureIntent->askScreenshotPrefetchTask)
    activeCaptureIntent->askScreenshotPrefetchTask->cancel();
  activeCaptureIntent.reset();
  recordingAttemptID.reset();
  recordingStartupState = RecordingStartupState::inactive;
  if (clearPendingRetryIntent) pendingRetryIntent.reset();
  if (clearDictationContext) {
    currentDictationContext.reset();
    dictationPasteTarget.reset();
  }
  const auto current = state.get();
  if (current != State::recording && current != State::transcribing) discardLivePreviewProvider();
  scheduleProcessSnapshotTimer("capture_finished", kRestingSnapshotIntervalSeconds);
  updatePillWindowVisibility();
}

foundation::DiagnosticLog::Metadata AppState::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata metadata, const CaptureIntent& intent) const {
  if (recordingAttemptID) metadata["attemptID"] = recordingAttemptID->uuidString();
  metadata["deterministicFastPathV2Enabled"] = "true";
  for (auto& [key, value] : intent.diagnosticsMetadata()) metadata[key] = value;
  return metadata;
}

void AppState::clearProvisionalAskLoading() { provisionalAskLoadingSessionID.reset(); }

void AppState::scheduleErrorMessageAutoClear(std::string message) {
  if (errorAutoClearWork) errorAutoClearWork->invalidate();
  std::weak_ptr<AppState> weak = weak_from_this();
  errorAutoClearWork = main_.postAfter(std::chrono::seconds(15), [weak, message = std::move(message)] {
    auto self = weak.lock();
    if (!self) return;
    if (self->errorMessage.get() == message && self->state.get() == State::ready)
      self->errorMessage = std::nullopt;
  });
}

void AppState::recordFormattingFailure(bool success, int kind) {
  int* counters[] = {&consecutiveLLMFormattingFailures, &consecutiveStructuredCaptureLLMFailures,
                     &consecutiveLLMCommandFailures};
  int& counter = *counters[kind];
  if (success) {
    counter = 0;
    return;
  }
  ++counter;
  const bool formatting = consecutiveLLMFormattingFailures >= 3;
  const bool both = consecutiveLLMFormattingFailures >= 2 && consecutiveStructuredCaptureLLMFailures >= 2;
  if (!formatting && !both) return;
  const auto metadata = foundation::DiagnosticLog::Metadata{
      {"formattingFailures", std::to_string(consecutiveLLMFormattingFailures)},
      {"structuredCaptureFailures", std::to_string(consecutiveStructuredCaptureLLMFailures)},
      {"trigger", formatting ? "formatting" : "both"}};
  llmPostProcessingRuntimeDisabled = true;
  consecutiveLLMFormattingFailures = 0;
  consecutiveStructuredCaptureLLMFailures = 0;
  setPillFeedback(TransientPillState(TransientPillState::Simple::smartFormattingDisabled), 0, true);
  logWarning("llm.auto_disabled", "AI Cleanup auto-disabled after consecutive failures", "app", metadata);
}

}  // namespace tavrin::app
