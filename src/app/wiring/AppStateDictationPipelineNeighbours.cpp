// The dictation pipeline's view of the app state: each call goes to the field or flow that
// owns it.
#include "app/wiring/AppStateDictationPipelineNeighbours.h"

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/ask/AskDiagnostics.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/speech/SpeechModel.h"

namespace tavrin::app {

std::uint64_t AppStateDictationPipelineNeighbours::captureEpoch() const {
  return state_.captureSession().progress().captureEpoch;
}

foundation::DiagnosticLog::Metadata AppStateDictationPipelineNeighbours::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
  return state_.captureSession().captureDiagnosticsMetadata(std::move(base), intent);
}

void AppStateDictationPipelineNeighbours::setReady() { state_.captureSession().returnToReady(); }

void AppStateDictationPipelineNeighbours::resetCaptureState(bool clearPendingRetryIntent,
                                                            bool clearDictationContext) {
  state_.captureSession().resetCaptureState(clearPendingRetryIntent, clearDictationContext);
}

void AppStateDictationPipelineNeighbours::keepRetryAudio(std::vector<float> samples,
                                                         std::optional<std::string> backupID,
                                                         CaptureIntent intent) {
  state_.captureSession().keepAudioForRetry(std::move(samples), std::move(backupID), std::move(intent));
}

void AppStateDictationPipelineNeighbours::forgetRetryAudio() {
  state_.captureSession().forgetAudioForRetry();
}

void AppStateDictationPipelineNeighbours::releaseRecordingBackup(const std::string& backupID,
                                                                 const foundation::Uuid& recordID) {
  state_.recordingBackups().releaseBackupOnceRecorded(backupID, recordID);
}

std::optional<insertion::PasteTarget> AppStateDictationPipelineNeighbours::dictationPasteTarget() const {
  return state_.captureSession().progress().dictationPasteTarget;
}

void AppStateDictationPipelineNeighbours::forgetDictationContext() {
  state_.captureSession().forgetDictationContext();
}

void AppStateDictationPipelineNeighbours::clearTranscribingStatusMessage() {
  state_.statusLines().setTranscribingStatusMessage(std::nullopt);
}

void AppStateDictationPipelineNeighbours::clearErrorMessage() {
  state_.statusLines().setErrorMessage(std::nullopt);
}

void AppStateDictationPipelineNeighbours::setLastTranscription(std::optional<std::string> text) {
  state_.statusLines().setLastTranscription(std::move(text));
}

void AppStateDictationPipelineNeighbours::armTranscriptionWatchdog() {
  state_.captureSession().armTranscriptionWatchdog();
}

void AppStateDictationPipelineNeighbours::cancelTranscriptionWatchdog() {
  state_.captureSession().cancelTranscriptionWatchdog();
}

void AppStateDictationPipelineNeighbours::schedulePostCaptureIdleTimers() {
  state_.schedulePostCaptureIdleTimers();
}

runtime::Task<> AppStateDictationPipelineNeighbours::awaitModelWarmup(std::string trigger,
                                                                      std::optional<CaptureIntent> intent) {
  return state_.speechModel().awaitModelWarmup(std::move(trigger), std::move(intent));
}

std::shared_ptr<pipeline::VADProcessing> AppStateDictationPipelineNeighbours::voiceActivityDetector() const {
  return state_.speechModel().vadProcessor();
}

bool AppStateDictationPipelineNeighbours::isVoiceActivityDetectorLoading() const {
  return state_.speechModel().vadWarmupStatus == VADWarmupStatus::loading;
}

PillErrorState AppStateDictationPipelineNeighbours::transcriptionFailureCard() const {
  return state_.speechModel().transcriptionFailureCard();
}

bool AppStateDictationPipelineNeighbours::dictionaryBoostingEnabled() const {
  return state_.dictionaryBoostingEnabled.get();
}

std::vector<library::CustomVocabulary::DictionaryEntry>
AppStateDictationPipelineNeighbours::dictationVocabularyEntries() const {
  return state_.dictationVocabularyEntries();
}

CloudFormattingReadiness AppStateDictationPipelineNeighbours::cloudFormattingReadiness() const {
  return state_.account().cloudFormattingReadiness();
}

std::shared_ptr<backend::TavrinCloudClient> AppStateDictationPipelineNeighbours::tavrinCloudClient() const {
  return state_.account().tavrinCloudClient();
}

runtime::Task<> AppStateDictationPipelineNeighbours::performWithAuthRetry(
    std::string reason, bool requireRecentValidation, std::function<runtime::Task<>(std::string)> operation) {
  return state_.ask().performWithAuthRetry(std::move(reason), requireRecentValidation, std::move(operation));
}

void AppStateDictationPipelineNeighbours::clearProvisionalAskLoading() {
  state_.ask().clearProvisionalAskLoading();
}

std::optional<backend::TavrinAskDraftDiagnostics> AppStateDictationPipelineNeighbours::askDraftDiagnostics()
    const {
  return ask::askDraftDiagnostics(state_.askDiagnostics().askDiagnosticsSaveDebugBundlesEnabled().get(),
                                  state_.askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
}

std::optional<backend::TavrinAskDraftRequest>
AppStateDictationPipelineNeighbours::buildAskDraftRequestIfPresent(
    std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
    ask::AskRequestSettings settings) const {
  return state_.ask().buildAskDraftRequestIfPresent(std::move(utterance), std::move(previousDrafts),
                                                    std::move(settings));
}

runtime::Task<DictationPipelineNeighbours::AskScreenshotAttachment>
AppStateDictationPipelineNeighbours::resolveAskScreenshot(backend::TavrinAskDraftRequest request,
                                                          CaptureIntent intent) {
  auto context = intent.dictationContext;
  auto prefetch = intent.askScreenshotPrefetchTask;
  auto resolving = state_.ask().resolveAskScreenshot(std::move(request), std::move(context),
                                                     std::move(prefetch), std::move(intent));
  auto result = co_await resolving;
  co_return AskScreenshotAttachment{std::move(result.request), result.missingRequiredScreenshot,
                                    result.missingScreenContext};
}

void AppStateDictationPipelineNeighbours::presentAskAnswer(
    const backend::TavrinAskDraftRequest& request,
    std::vector<ask::AssistantTurnAnswerMessage> earlierMessages, std::string previousAnswerBody,
    bool missingScreenContext) {
  state_.ask().presentAskAnswer(request, std::move(earlierMessages), std::move(previousAnswerBody),
                                missingScreenContext);
}

void AppStateDictationPipelineNeighbours::showAssistantAnswerInPill(ask::AssistantTurnAnswerState answer,
                                                                    bool keepFollowUp, bool markReady) {
  state_.ask().showAssistantAnswerInPill(std::move(answer), keepFollowUp, markReady);
}

std::optional<foundation::Uuid> AppStateDictationPipelineNeighbours::recordAskHistoryEntry(
    const AskDraftSession& session, const std::vector<ask::AssistantTurnAnswerMessage>& messages,
    std::optional<foundation::Uuid> newEntryID) {
  return state_.ask().recordAskHistoryEntry(session, messages, std::nullopt, std::nullopt, std::nullopt,
                                            newEntryID);
}

void AppStateDictationPipelineNeighbours::saveAskDebugBundle(
    const backend::TavrinAskDraftRequest& request, std::string rawTranscript, std::string sanitizedTranscript,
    std::string effectiveCommandInput, std::optional<backend::TavrinAskDraftResponse> response,
    std::optional<ask::AskDebugBundleStore::ErrorSnapshot> error, std::optional<double> latencyMs,
    const CaptureIntent& intent) {
  state_.askDiagnostics().saveAskDebugBundle(request, std::move(rawTranscript),
                                             std::move(sanitizedTranscript), std::move(effectiveCommandInput),
                                             std::move(response), std::move(error), latencyMs, intent);
}

}  // namespace tavrin::app
