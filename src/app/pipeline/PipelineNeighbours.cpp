// What the dictation run asks of its neighbours: the formatting configuration, the
// vocabulary, the recovery of stranded recordings and the Ask turn.
#include "app/pipeline/PipelineRun.h"
#include "audio/RecordingBackup.h"
#include "pipeline/StrandedRecordingRecovery.h"

namespace tavrin::app {

runtime::Task<std::optional<formatting::LLMPostProcessorConfig>> AppState::resolveLocalFormattingConfig(
    double timeoutSeconds) {
  const auto provider = llmProviderStore_->activeProvider();
  if (provider == formatting::LLMProvider::managedLocal) {
    auto asking = managedLocalFormattingConfig(timeoutSeconds);
    co_return co_await asking;
  }
  co_return llmProviderStore_->activeProcessorConfig(timeoutSeconds);
}

runtime::Task<> AppState::recoverStrandedBackups() {
  if (strandedRecoveryStarted || !activeTranscriber_) co_return;
  strandedRecoveryStarted = true;
  pipeline::StrandedRecordingRecovery recovery({environment_->directories().recordingBackupDirectory(),
                                                *transcriptionHistory_, diagnosticLog(), main_.clock(),
                                                foundation::SystemRandomSource::shared()});
  auto transcriber = activeTranscriber_;
  // The detector's passes and probes share its one queue with the dictations' passes.
  auto detector = vadProcessor;
  auto recovering = recovery.run(
      detector.get(),
      [transcriber](std::vector<float> samples) { return transcriber->transcribe(std::move(samples), {}); },
      [weak = weak_from_this()](const std::string& backupID) {
        auto self = weak.lock();
        return self && self->pendingRetryBackupID == backupID;
      });
  co_await recovering;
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
