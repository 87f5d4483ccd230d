// What the pill's surfaces do when acted on: the retry of a failed transcription with the
// audio it kept, the audio input retry, the refusal of a press in a secure input context,
// the run of AI formatting failures that switches AI clean-up off until settings change, and
// the one notice of an own formatting provider that is not set up.
#include "app/AppState.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

void AppState::recordFormattingFailure(bool succeeded, FormattingFailureKind kind) {
  int& counter = kind == FormattingFailureKind::formatting          ? consecutiveLLMFormattingFailures
                 : kind == FormattingFailureKind::structuredCapture ? consecutiveStructuredCaptureLLMFailures
                                                                    : consecutiveLLMCommandFailures;
  if (succeeded) {
    counter = 0;
    return;
  }
  ++counter;
  const int formatting = consecutiveLLMFormattingFailures;
  const int structured = consecutiveStructuredCaptureLLMFailures;
  if (formatting < 3 && !(formatting == 2 && structured >= 2)) return;
  llmPostProcessingRuntimeDisabled = true;
  consecutiveLLMFormattingFailures = 0;
  consecutiveStructuredCaptureLLMFailures = 0;
  pillPresenter_->publishPillErrorState(std::nullopt);
  pillPresenter_->publishTransientFeedback(
      TransientPillState(TransientPillState::Simple::smartFormattingDisabled));
  pillPresenter_->refreshPill();
  logWarning("llm.auto_disabled", "AI Cleanup auto-disabled after consecutive failures", "app",
             {{"formattingFailures", std::to_string(formatting)},
              {"structuredCaptureFailures", std::to_string(structured)},
              {"trigger", formatting >= 3 ? "formatting" : "both"}});
}

void AppState::noticeUnusableOwnFormattingProvider() {
  const auto provider = llmProviderStore_->activeProvider();
  if (unusableOwnFormattingProviderNoticed || !provider ||
      *provider == formatting::LLMProvider::managedLocal || !llmProviderStore_->setupGap(*provider))
    return;
  // Another card up now: the notice waits for the next dictation.
  if (pillPresenter_->pillErrorState().get() || pillPresenter_->transientFeedback().get()) return;
  unusableOwnFormattingProviderNoticed = true;
  pillPresenter_->publishTransientFeedback(
      TransientPillState(TransientPillState::Simple::smartFormattingDisabled));
  pillPresenter_->refreshPill();
}

void AppState::retryFailedTranscription() {
  const auto card = pillPresenter_->pillErrorState().get();
  if (!pendingRetryAudio || !card || card->primaryAction != PillErrorAction::retryTranscription ||
      state.get() == State::transcribing)
    return;
  pillPresenter_->publishPillErrorState(std::nullopt);
  errorMessage = std::nullopt;
  auto intent = pendingRetryIntent    ? *pendingRetryIntent
                : activeCaptureIntent ? *activeCaptureIntent
                                      : makeCaptureIntent(std::nullopt);
  auto audio = std::exchange(pendingRetryAudio, std::nullopt);
  auto backupID = std::exchange(pendingRetryBackupID, std::nullopt);
  pendingRetryIntent.reset();
  applyCaptureIntent(intent);
  state = State::transcribing;
  transcribingStatusMessage = std::nullopt;
  pillPresenter_->refreshPill();
  TranscriptionHandOff handOff{std::move(*audio), std::move(backupID), std::move(intent), std::nullopt, true,
                               std::nullopt};
  main_.post([weak = weak_from_this(), handOff = std::move(handOff)]() mutable {
    if (auto self = weak.lock()) self->sessionNeighbours->runTranscriptionPipeline(*self, std::move(handOff));
  });
}

void AppState::retryAudioFromPill() {
  pillPresenter_->publishTransientFeedback(std::nullopt);
  silenceWarningShownAt.reset();
  pillPresenter_->refreshPill();
  audioControlPlane_.clearFailure();
  errorMessage = std::nullopt;
  performAudioReset(AudioResetReason::startFailed, false);
}

void AppState::blockRecordingForSecureInput(const foundation::DiagnosticLog::Metadata& evaluation,
                                            shortcuts::HotkeyAction action) {
  dictationPasteTarget.reset();
  assistantTextReviewPasteTarget.reset();
  currentDictationContext.reset();
  auto metadata = evaluation;
  metadata["action"] = std::string(foundation::wireValue(action));
  logWarning("recording.secure_input_blocked", "Recording blocked in secure input context", "security",
             metadata);
  pillPresenter_->setPillFeedback(TransientPillState::Simple::secureInputBlocked,
                                  TransientPillState::kSecureInputBlocked);
}

}  // namespace tavrin::app
