// The recording session's capture-state members the dictation pipeline calls, standing in
// until the session's own land: ending a capture session, the capture metadata of events,
// the watchdog's arming, the error message's auto-clear and the formatting failure streaks.
// When the session's members arrive this file goes, unchanged callers and all.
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
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  if (recordingAttemptID) base["attemptID"] = recordingAttemptID->uuidString();
  base["deterministicFastPathV2Enabled"] = "true";
  if (intent)
    for (auto& [key, value] : intent->diagnosticsMetadata()) base[key] = value;
  return base;
}

void AppState::armTranscriptionWatchdog() {
  if (transcriptionWatchdogTimer) transcriptionWatchdogTimer->invalidate();
  std::weak_ptr<AppState> weak = weak_from_this();
  transcriptionWatchdogTimer = main_.postAfter(kTranscriptionWatchdogTimeout, [weak] {
    if (auto self = weak.lock()) self->handleTranscriptionTimeout();
  });
}

void AppState::scheduleErrorMessageAutoClear(std::string message) {
  if (errorAutoClearTimer) errorAutoClearTimer->invalidate();
  std::weak_ptr<AppState> weak = weak_from_this();
  errorAutoClearTimer = main_.postAfter(std::chrono::seconds(15), [weak, message = std::move(message)] {
    auto self = weak.lock();
    if (!self) return;
    if (self->errorMessage.get() == message && self->state.get() == State::ready)
      self->errorMessage = std::nullopt;
  });
}

void AppState::recordFormattingFailure(bool succeeded, FormattingFailureKind kind) {
  int* counters[] = {&consecutiveLLMFormattingFailures, &consecutiveStructuredCaptureLLMFailures,
                     &consecutiveLLMCommandFailures};
  int& counter = *counters[static_cast<int>(kind)];
  if (succeeded) {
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
