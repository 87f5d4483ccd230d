#pragma once
// The speech models: the dictation engine's warm-up (its download, load, progress, failure,
// retry and cancel), the vocabulary model prepared beside it, the voice activity detector's
// load, and the texts the views derive from their status. It owns their published status,
// tasks and tokens; what it needs of the capture state, the readiness, the live preview and
// the dictionary comes through SpeechModelNeighbours. Main executor only. Owned by the app
// state through a shared_ptr; its tasks hold it weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/speech/DownloadWaitWatch.h"
#include "app/state/AppStateEnums.h"
#include "app/state/CaptureIntent.h"
#include "app/state/ModelWarmupStatus.h"
#include "app/state/PillErrorState.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/EventLog.h"
#include "foundation/Uuid.h"
#include "pipeline/TranscriptionProviding.h"
#include "pipeline/VoiceActivityDetector.h"
#include "runtime/KeptTasks.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::app {

// What the speech models read of and tell the rest of the app.
class SpeechModelNeighbours {
 public:
  virtual ~SpeechModelNeighbours() = default;
  // The app's capture state: a failed warm-up shows its message only while loading, and the
  // stranded recordings are recovered only once ready.
  virtual State captureState() const = 0;
  // The status line of a transcription waiting for the model.
  virtual std::optional<std::string> transcribingStatusMessage() const = 0;
  virtual void setTranscribingStatusMessage(std::optional<std::string> message) = 0;
  virtual void setErrorMessage(std::optional<std::string> message) = 0;
  virtual void refreshReadinessState() = 0;
  // The live preview's decoder lives with the engine's readiness.
  virtual void makeLivePreviewDecoder(std::string_view reason) = 0;
  virtual void discardLivePreviewDecoder() = 0;
  // Recordings earlier runs left behind, transcribed once the engine is ready.
  virtual runtime::Task<> recoverStrandedBackups() = 0;
  virtual foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const = 0;
  // The vocabulary model is prepared only while boosting is on and the dictionary has terms.
  virtual bool isDictionaryBoostingEnabled() const = 0;
  virtual bool hasDictionaryTerms() const = 0;
};

class SpeechModel final : public std::enable_shared_from_this<SpeechModel> {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    std::shared_ptr<foundation::DiagnosticLog> log;
    // The dictation engine; none: nothing to warm up.
    std::shared_ptr<pipeline::TranscriptionProviding> transcriber;
    // A detector loaded already, or the load to run once per process.
    std::shared_ptr<pipeline::VADProcessing> vadProcessor;
    std::function<runtime::Task<std::shared_ptr<pipeline::VADProcessing>>()> vadLoader;
    std::shared_ptr<SpeechModelNeighbours> neighbours;
  };
  explicit SpeechModel(Services services);
  ~SpeechModel();
  SpeechModel(const SpeechModel&) = delete;
  SpeechModel& operator=(const SpeechModel&) = delete;
  // Cancels the warm-ups, the pending start, the detector's load, the vocabulary model's
  // preparation and the recovery it started.
  void teardown();
  // At termination: the warm-ups, the pending start and the detector's load end, and what the
  // cancelled runs still report changes nothing.
  void cancelWarmups();

  // ---- Published (written only here and by tests).
  runtime::Published<ModelWarmupStatus> modelWarmupStatus{main_, ModelWarmupStatus{}};
  // The model dictionary terms are recognised with, fetched when the first term is added.
  runtime::Published<ModelWarmupStatus> vocabularyModelStatus{main_, ModelWarmupStatus{}};

  // ---- The engine's warm-up (SpeechModelWarmup.cpp).
  void retryModelWarmup(std::string_view source, bool automatic);
  // Stops a speech-model download in progress; what arrived is kept for the retry to go on from.
  void cancelModelWarmup(std::string_view source);
  // Ready at once, or after the speech engine's warm-up; throws the warm-up's error.
  runtime::Task<> awaitModelWarmup(std::string trigger, std::optional<CaptureIntent> intent);
  // The running warm-up, a new one, or none when the engine is ready.
  std::optional<runtime::TaskHandle<>> startSpeechModelWarmupIfNeeded(std::string_view trigger);
  void scheduleBackgroundModelWarmup(std::string_view reason, runtime::Duration delay);
  // Loads the voice activity detector once per process.
  void startVADWarmupIfNeeded(std::string trigger);
  void handleSpeechModelWarmupProgress(const foundation::Uuid& token, const std::string& trigger,
                                       const pipeline::TranscriptionWarmupProgress& report);
  void afterSpeechModelWarmupSucceeded(const std::string& trigger);
  void resetWarmupProgressLog();

  // ---- The vocabulary model (VocabularyModelPreparation.cpp).
  // Fetches and loads the vocabulary model beside dictation once the dictionary has terms
  // and steers dictation; a failed or cancelled attempt is left for `retryVocabularyModel`.
  void prepareVocabularyModelIfNeeded(std::string_view trigger);
  // Stops its download; what arrived is kept for the retry to go on from.
  void cancelVocabularyModel(std::string_view source);
  void retryVocabularyModel(std::string_view source);
  // "Vocabulary model: ..." while it downloads, loads or failed; none when idle or ready.
  std::optional<std::string> vocabularyModelStatusText() const;
  // "Downloading vocabulary model (40%)." while it downloads.
  std::optional<std::string> vocabularyModelProgressText() const;

  // ---- Texts and the start-up gate derived from the warm-up's status (SpeechModelTexts.cpp).
  std::optional<std::string> speechModelWarmupProgressText() const;
  std::string speechModelGettingReadyText() const;
  std::string speechModelPreparingStatusText() const;
  std::string transcribingWarmupStatusText() const;
  std::string speechModelStatusTitle() const;
  std::string speechModelStatusDetail() const;
  // `duringSetUp`: shown in the set-up window, where the rest of set-up can go on meanwhile.
  std::pair<std::string, std::string> speechModelStatusTitleAndDetail(bool duringSetUp = true) const;
  std::optional<double> speechModelDownloadFraction() const;
  // "412.0 MB of 670.0 MB" while downloading with both counts known.
  std::optional<std::string> speechModelDownloadBytesText() const;
  bool isSpeechModelStartupReady() const;
  // The error card of a recording whose transcription failed: the speech model's own card
  // while the model is not ready (as the set-up window says why, and where its files go).
  PillErrorState transcriptionFailureCard() const;
  // "Parakeet v3: ready" and the like, for the log and the diagnostics.
  std::string speechModelStatusSummary() const;

  // ---- The detector the dictation run filters with; none until loaded.
  const std::shared_ptr<pipeline::VADProcessing>& vadProcessor() const { return vadProcessor_; }
  VADWarmupStatus vadWarmupStatus = VADWarmupStatus::idle;

  // ---- Warm-up tasks and tokens.
  std::optional<pipeline::TranscriptionEngineID> activeModelWarmupEngineID;
  std::optional<runtime::TaskHandle<>> backgroundModelWarmupTask;
  std::optional<runtime::TaskHandle<>> vocabularyModelTask;
  std::optional<std::string> lastWarmupLoggedPhase;
  std::optional<int> lastWarmupLoggedProgressBucket;
  bool lastWarmupReusedCache = false;
  std::optional<runtime::TaskHandle<>> vadWarmupTask;
  // A warm-up failed for the network or the hub: the next reconnection retries it.
  bool pendingConnectivityWarmupRetry = false;
  std::optional<foundation::Uuid> activeModelWarmupToken;
  std::optional<runtime::TaskHandle<>> activeModelWarmupTask;

 private:
  // Keeps a task this object started, so teardown cancels it; finished ones are dropped.
  void track(runtime::TaskHandle<> task);

  foundation::EventLog log_;
  std::shared_ptr<pipeline::TranscriptionProviding> activeTranscriber_;
  std::shared_ptr<pipeline::VADProcessing> vadProcessor_;
  std::function<runtime::Task<std::shared_ptr<pipeline::VADProcessing>>()> vadLoader_;
  std::shared_ptr<SpeechModelNeighbours> neighbours_;
  runtime::KeptTasks tasks_;
  // The downloads' waits counted down and stalls said between their reports.
  DownloadWaitWatch downloadWaits_;
  DownloadWaitWatch vocabularyDownloadWaits_;
};

}  // namespace tavrin::app
