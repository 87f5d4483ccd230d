#pragma once
// The on-device transcription driver: prepares the recogniser once (download,
// load, initialise) with progress reports, then turns finished recordings into
// text. Its state belongs to the main executor; the recogniser's blocking work
// runs on the background pool, and transcriptions run one at a time in the
// order they were asked for (the recogniser serves one caller at a time, and a
// recovery may overlap a dictation). `ParakeetV3Service` is the engine the app
// state holds: one core with the version-3 configuration.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/DiagnosticLog.h"
#include "pipeline/RecogniserModelSource.h"
#include "pipeline/TranscriptionEngine.h"
#include "pipeline/TranscriptionProviding.h"
#include "pipeline/VocabularyBoostingResources.h"
#include "runtime/SerialQueue.h"
#include "runtime/Task.h"
#include "speech/asr/AsrManager.h"

namespace tavrin::pipeline {

class ParakeetTranscriptionCore {
 public:
  struct Configuration {
    TranscriptionEngineID engineID = TranscriptionEngineID::parakeetV3;
    vocalframe::asr::AsrModelVersion modelVersion = vocalframe::asr::AsrModelVersion::v3;
    std::string backendName;
    std::string warmupEventCode;
    std::string warmupMessage;
    std::string notReadyDescription;

    static Configuration v3();
  };

  enum class ErrorCode { notReady };
  class Error : public std::runtime_error {
   public:
    static Error notReady(const std::string& description) { return Error(ErrorCode::notReady, description); }
    ErrorCode code() const { return code_; }

   private:
    Error(ErrorCode code, const std::string& description) : std::runtime_error(description), code_(code) {}
    ErrorCode code_;
  };

  struct Services {
    runtime::Executor& main;
    runtime::Executor& background;
    RecogniserModelSource& models;
    std::shared_ptr<foundation::DiagnosticLog> log;
    // None: a boosted pass cannot be prepared and every transcription with
    // vocabulary terms falls back to the plain pass.
    VocabularyBoostingResources* boosting = nullptr;
  };

  using ProgressHandler = std::function<void(const TranscriptionWarmupProgress&)>;

  ParakeetTranscriptionCore(Configuration configuration, Services services);

  // Completes at once when ready, which it is once the recogniser has
  // transcribed a second of silence. Reports progress on the main executor; the
  // recogniser's errors reach the caller unchanged (`ASRException` when it
  // refuses what a model gives) and leave an earlier successful warm-up in place.
  runtime::Task<> warmUp(ProgressHandler progress = {});
  // Fetches and loads the keyword-spotting models of dictionary terms, reporting the
  // download. Runs on the background pool beside the engine queue, so transcriptions go on
  // meanwhile; cancelling the calling task ends the download. Completes at once when they
  // are loaded or the engine boosts nothing. Throws the downloader's and the runtime's
  // errors. One at a time: the app state keeps one preparation running.
  runtime::Task<> prepareVocabularyBoosting(ProgressHandler progress = {});
  // The transcript, trimmed. Throws `Error::notReady` before a warm-up, else
  // the plain pass's errors (`ASRException` with `invalidAudioData` below one
  // second). With vocabulary terms a boosted pass runs first once the keyword-spotting
  // models are prepared; until then, and whenever it fails, the plain pass answers. A
  // transcription never fetches or loads those models itself.
  runtime::Task<std::string> transcribe(std::vector<float> samples, std::vector<std::string> vocabularyTerms);

  bool isReady() const { return isReady_; }
  std::optional<float> lastConfidence() const { return lastConfidence_; }
  const Configuration& configuration() const { return configuration_; }
  // Signatures of the last boosted configuration and of the last fallback.
  const std::optional<std::string>& lastConfiguredSignature() const { return lastConfiguredSignature_; }
  const std::optional<std::string>& lastFallbackSignature() const { return lastFallbackSignature_; }

  // The recogniser refused the audio as too short: the one failure after which
  // a recording is not worth keeping for a retry.
  static bool isAudioTooShort(const std::exception_ptr& error);
  // A download progress record as a warm-up report.
  static TranscriptionWarmupProgress downloadProgress(
      const vocalframe::foundation::DownloadUtils::RepoDownloadProgress& record);

 private:
  // What a boosted attempt did on the engine queue, applied and logged on the main executor.
  struct BoostedAttempt {
    std::optional<std::size_t> configuredTermCount;  // a boosted recogniser was configured
    bool noUsableTerms = false;
    std::optional<vocalframe::asr::ASRResult> result;
    std::string text;
    std::optional<std::string> fallbackError;
    bool skippedWhileDownloading = false;  // the vocabulary model is still on its way
    std::optional<foundation::DiagnosticLog::Metadata> validation;
  };
  // The boosted recogniser: engine queue only.
  struct BoostedState {
    std::shared_ptr<vocalframe::asr::AsrManager> manager;
    std::optional<std::string> preparedSignature;
  };

  BoostedAttempt attemptBoosted(std::span<const float> samples, const std::vector<std::string>& limited,
                                const std::string& signature, vocalframe::asr::AsrManager& base,
                                const vocalframe::asr::AsrModels& models,
                                const VocabularyBoostingResources::Loaded& resources);
  std::shared_ptr<vocalframe::asr::AsrManager> prepareBoostedManager(
      const std::vector<std::string>& limited, const std::string& signature,
      const vocalframe::asr::AsrModels& models, const VocabularyBoostingResources::Loaded& resources,
      BoostedAttempt& attempt);
  void logBoostedAttempt(const BoostedAttempt& attempt, std::size_t requestedTerms,
                         const std::vector<std::string>& limited, const std::string& signature);
  static std::string threeDecimals(double value);
  runtime::Task<std::string> transcribeBase(std::vector<float> samples, std::size_t requestedTerms,
                                            std::size_t appliedTerms);
  void logResult(const vocalframe::asr::ASRResult& result, bool usedBoosting, std::size_t requestedTerms,
                 std::size_t appliedTerms);
  void logFallback(std::size_t termCount, const std::string& error);
  void report(const ProgressHandler& progress, TranscriptionWarmupProgress value);

  Configuration configuration_;
  Services services_;
  // Main executor only below.
  std::shared_ptr<vocalframe::asr::AsrManager> baseManager_;
  std::shared_ptr<const vocalframe::asr::AsrModels> loadedModels_;
  // The keyword-spotting models, once prepared; kept for the core's life.
  std::optional<VocabularyBoostingResources::Loaded> vocabularyResources_;
  // A preparation of them is fetching or loading them (it ends on whichever thread it fails on).
  std::atomic<bool> vocabularyPreparing_ = false;
  std::optional<std::string> lastFallbackSignature_;
  std::optional<std::string> lastConfiguredSignature_;
  bool isReady_ = false;
  std::optional<float> lastConfidence_;
  BoostedState boosted_;  // engine queue only
  // The recogniser's calls, one at a time, FIFO. Last, so it is destroyed first
  // and waits for a running call before the state that call uses goes.
  runtime::SerialQueue engineQueue_;
};

// The engine the app state holds.
class ParakeetV3Service final : public TranscriptionProviding {
 public:
  explicit ParakeetV3Service(ParakeetTranscriptionCore::Services services)
      : core_(ParakeetTranscriptionCore::Configuration::v3(), services) {}

  ParakeetTranscriptionCore& core() { return core_; }
  const ParakeetTranscriptionCore& core() const { return core_; }

  TranscriptionEngineID engineID() const override { return core_.configuration().engineID; }
  const std::string& backendName() const override { return core_.configuration().backendName; }
  bool isReady() const override { return core_.isReady(); }
  std::optional<float> lastConfidence() const override { return core_.lastConfidence(); }
  runtime::Task<> warmUp(ProgressHandler progress) override { return core_.warmUp(std::move(progress)); }
  runtime::Task<> prepareVocabularyBoosting(ProgressHandler progress) override {
    return core_.prepareVocabularyBoosting(std::move(progress));
  }
  runtime::Task<std::string> transcribe(std::vector<float> samples, std::vector<std::string> terms) override {
    return core_.transcribe(std::move(samples), std::move(terms));
  }

 private:
  ParakeetTranscriptionCore core_;
};

}  // namespace tavrin::pipeline
