// What the dictation run asks of its neighbours: the engine's readiness, the formatting
// configuration, the vocabulary, the idle timers after a capture, and the Ask turn.
#include "app/pipeline/PipelineRun.h"
#include "audio/RecordingBackup.h"
#include "pipeline/ParakeetTranscriptionCore.h"

namespace tavrin::app {

runtime::Task<> AppState::awaitModelWarmup(std::string, std::optional<CaptureIntent>) {
  if (!activeTranscriber_)
    throw pipeline::ParakeetTranscriptionCore::Error::notReady("Speech engine is not available");
  if (activeTranscriber_->isReady()) co_return;
  auto warming = activeTranscriber_->warmUp({});
  co_await warming;
}

void AppState::schedulePostCaptureIdleTimers() {}

runtime::Task<std::optional<formatting::LLMPostProcessorConfig>> AppState::resolveLocalFormattingConfig(
    double timeoutSeconds) {
  const auto provider = llmProviderStore_->activeProvider();
  if (provider == formatting::LLMProvider::managedLocal) co_return std::nullopt;
  co_return llmProviderStore_->activeProcessorConfig(timeoutSeconds);
}

std::vector<library::CustomVocabulary::DictionaryEntry> AppState::dictationVocabularyEntries() const {
  return library::CustomVocabulary::loadEntries(vocabularyContext(), diagnosticLog());
}

runtime::Task<> AppState::handOffCommandToAsk(std::vector<float>, std::optional<std::string> backupID,
                                              CaptureIntent intent, std::uint64_t epoch, std::string,
                                              std::int64_t, std::optional<runtime::WallTime>) {
  if (backupID)
    audio::RecordingBackup::remove(*backupID, environment_->directories().recordingBackupDirectory());
  if (epoch != captureEpoch) co_return;
  cancelTranscriptionWatchdog();
  state = State::ready;
  resetCaptureState(false, true);
  clearProvisionalAskLoading();
  presentPillError(pill_errors::askDraftUnavailable());
  logWarning("compose.handoff.unavailable", "Ask request could not be sent", "compose",
             captureDiagnosticsMetadata({}, intent));
  schedulePostCaptureIdleTimers();
}

}  // namespace tavrin::app
