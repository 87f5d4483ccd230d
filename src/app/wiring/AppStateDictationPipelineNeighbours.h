#pragma once
// The dictation pipeline's neighbours as the app state has them: the capture session's
// fields, the watchdog and idle timers, the speech model, the account and the Ask flows,
// each call forwarded to what owns it now. The app state owns both this and the pipeline,
// and cancels the pipeline's runs before it goes. Main executor only.

#include "app/pipeline/DictationPipelineNeighbours.h"

namespace tavrin::app {

class AppState;

class AppStateDictationPipelineNeighbours final : public DictationPipelineNeighbours {
 public:
  explicit AppStateDictationPipelineNeighbours(AppState& state) : state_(state) {}

  std::uint64_t captureEpoch() const override;
  foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const override;
  void setReady() override;
  void resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext) override;
  void keepRetryAudio(std::vector<float> samples, std::optional<std::string> backupID,
                      CaptureIntent intent) override;
  void forgetRetryAudio() override;
  void releaseRecordingBackup(const std::string& backupID, const foundation::Uuid& recordID) override;
  std::optional<insertion::PasteTarget> dictationPasteTarget() const override;
  void forgetDictationContext() override;
  void clearTranscribingStatusMessage() override;
  void clearErrorMessage() override;
  void setLastTranscription(std::optional<std::string> text) override;
  void armTranscriptionWatchdog() override;
  void cancelTranscriptionWatchdog() override;
  void schedulePostCaptureIdleTimers() override;

  runtime::Task<> awaitModelWarmup(std::string trigger, std::optional<CaptureIntent> intent) override;
  std::shared_ptr<pipeline::VADProcessing> voiceActivityDetector() const override;
  bool isVoiceActivityDetectorLoading() const override;
  PillErrorState transcriptionFailureCard() const override;
  bool dictionaryBoostingEnabled() const override;
  std::vector<library::CustomVocabulary::DictionaryEntry> dictationVocabularyEntries() const override;

  CloudFormattingReadiness cloudFormattingReadiness() const override;
  std::shared_ptr<backend::TavrinCloudClient> tavrinCloudClient() const override;
  runtime::Task<> performWithAuthRetry(std::string reason, bool requireRecentValidation,
                                       std::function<runtime::Task<>(std::string)> operation) override;

  void clearProvisionalAskLoading() override;
  std::optional<backend::TavrinAskDraftDiagnostics> askDraftDiagnostics() const override;
  std::optional<backend::TavrinAskDraftRequest> buildAskDraftRequestIfPresent(
      std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
      ask::AskRequestSettings settings) const override;
  runtime::Task<AskScreenshotAttachment> resolveAskScreenshot(backend::TavrinAskDraftRequest request,
                                                              CaptureIntent intent) override;
  void presentAskAnswer(const backend::TavrinAskDraftRequest& request,
                        std::vector<ask::AssistantTurnAnswerMessage> earlierMessages,
                        std::string previousAnswerBody, bool missingScreenContext) override;
  void showAssistantAnswerInPill(ask::AssistantTurnAnswerState answer, bool keepFollowUp,
                                 bool markReady) override;
  std::optional<foundation::Uuid> recordAskHistoryEntry(
      const AskDraftSession& session, const std::vector<ask::AssistantTurnAnswerMessage>& messages,
      std::optional<foundation::Uuid> newEntryID) override;
  void saveAskDebugBundle(const backend::TavrinAskDraftRequest& request, std::string rawTranscript,
                          std::string sanitizedTranscript, std::string effectiveCommandInput,
                          std::optional<backend::TavrinAskDraftResponse> response,
                          std::optional<ask::AskDebugBundleStore::ErrorSnapshot> error,
                          std::optional<double> latencyMs, const CaptureIntent& intent) override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
