#pragma once
// What a dictation run asks of the concerns around it: the capture session it ends (its
// epoch, ready state, retry audio, paste target and context), the watchdog and idle timers,
// the speech model and voice activity detector, the dictionary, the account's cloud access,
// and the Ask flows a command utterance is handed to. The app state implements it
// (AppStateDictationPipelineNeighbours). Main executor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pipeline/CloudFormattingReadiness.h"
#include "app/state/AskDraftSession.h"
#include "app/state/CaptureIntent.h"
#include "app/state/PillErrorState.h"
#include "ask/AskDebugBundleStore.h"
#include "ask/AskDraftRequestBuilder.h"
#include "ask/AssistantTurnState.h"
#include "backend/TavrinAskDraft.h"
#include "foundation/DiagnosticLog.h"
#include "insertion/PasteRecords.h"
#include "library/CustomVocabulary.h"
#include "pipeline/VoiceActivityDetector.h"
#include "runtime/Task.h"

namespace tavrin::backend {
class TavrinCloudClient;
}

namespace tavrin::app {

class DictationPipelineNeighbours {
 public:
  virtual ~DictationPipelineNeighbours() = default;

  // ---- The capture session. A run whose epoch is no longer the session's leaves it alone.
  virtual std::uint64_t captureEpoch() const = 0;
  virtual foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const = 0;
  // The session is ready for the next capture.
  virtual void setReady() = 0;
  virtual void resetCaptureState(bool clearPendingRetryIntent, bool clearDictationContext) = 0;
  // The failed run's audio, kept for the pill's retry; none: nothing is kept.
  virtual void keepRetryAudio(std::vector<float> samples, std::optional<std::string> backupID,
                              CaptureIntent intent) = 0;
  virtual void forgetRetryAudio() = 0;
  // The run's backup goes once the history file holds the run's entry, `recordID`.
  virtual void releaseRecordingBackup(const std::string& backupID, const foundation::Uuid& recordID) = 0;
  // The field the dictation was recorded for.
  virtual std::optional<insertion::PasteTarget> dictationPasteTarget() const = 0;
  virtual void forgetDictationContext() = 0;
  virtual void clearTranscribingStatusMessage() = 0;
  virtual void clearErrorMessage() = 0;
  virtual void setLastTranscription(std::optional<std::string> text) = 0;
  virtual void armTranscriptionWatchdog() = 0;
  virtual void cancelTranscriptionWatchdog() = 0;
  virtual void schedulePostCaptureIdleTimers() = 0;

  // ---- The speech model, the voice activity detector and the dictionary.
  // Ready at once, or after the speech engine's warm-up; throws the warm-up's error.
  virtual runtime::Task<> awaitModelWarmup(std::string trigger, std::optional<CaptureIntent> intent) = 0;
  // None until the detector has loaded.
  virtual std::shared_ptr<pipeline::VADProcessing> voiceActivityDetector() const = 0;
  virtual bool isVoiceActivityDetectorLoading() const = 0;
  // The error card of a failed transcription (the speech model's own while it is not ready).
  virtual PillErrorState transcriptionFailureCard() const = 0;
  virtual bool dictionaryBoostingEnabled() const = 0;
  virtual std::vector<library::CustomVocabulary::DictionaryEntry> dictationVocabularyEntries() const = 0;

  // ---- The account's cloud access.
  virtual CloudFormattingReadiness cloudFormattingReadiness() const = 0;
  // None without a configured backend.
  virtual std::shared_ptr<backend::TavrinCloudClient> tavrinCloudClient() const = 0;
  // Runs `operation` with a token; once more with a forced refresh after a rejected token.
  virtual runtime::Task<> performWithAuthRetry(std::string reason, bool requireRecentValidation,
                                               std::function<runtime::Task<>(std::string)> operation) = 0;

  // ---- The Ask flows of a command utterance.
  // The loading card of a turn that ends before its stream goes with its session.
  virtual void clearProvisionalAskLoading() = 0;
  virtual std::optional<backend::TavrinAskDraftDiagnostics> askDraftDiagnostics() const = 0;
  virtual std::optional<backend::TavrinAskDraftRequest> buildAskDraftRequestIfPresent(
      std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
      ask::AskRequestSettings settings) const = 0;
  struct AskScreenshotAttachment {
    backend::TavrinAskDraftRequest request;
    bool missingRequiredScreenshot = false;
    bool missingScreenContext = false;
  };
  virtual runtime::Task<AskScreenshotAttachment> resolveAskScreenshot(backend::TavrinAskDraftRequest request,
                                                                      CaptureIntent intent) = 0;
  virtual void presentAskAnswer(const backend::TavrinAskDraftRequest& request,
                                std::vector<ask::AssistantTurnAnswerMessage> earlierMessages,
                                std::string previousAnswerBody, bool missingScreenContext) = 0;
  virtual void showAssistantAnswerInPill(ask::AssistantTurnAnswerState answer, bool keepFollowUp,
                                         bool markReady) = 0;
  // A new entry takes `newEntryID`.
  virtual std::optional<foundation::Uuid> recordAskHistoryEntry(
      const AskDraftSession& session, const std::vector<ask::AssistantTurnAnswerMessage>& messages,
      std::optional<foundation::Uuid> newEntryID) = 0;
  virtual void saveAskDebugBundle(const backend::TavrinAskDraftRequest& request, std::string rawTranscript,
                                  std::string sanitizedTranscript, std::string effectiveCommandInput,
                                  std::optional<backend::TavrinAskDraftResponse> response,
                                  std::optional<ask::AskDebugBundleStore::ErrorSnapshot> error,
                                  std::optional<double> latencyMs, const CaptureIntent& intent) = 0;
};

}  // namespace tavrin::app
