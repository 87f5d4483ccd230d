#include "pipeline/ParakeetTranscriptionCore.h"

#include <algorithm>
#include <cstdio>

#include "foundation/UnicodeText.h"
#include "library/CustomVocabulary.h"
#include "pipeline/ParakeetVocabulary.h"
#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"

namespace tavrin::pipeline {

namespace {

using vocalframe::asr::AsrManager;
using vocalframe::asr::ASRResult;
using vocalframe::asr::AudioSource;
using Level = foundation::DiagnosticLog::Level;

constexpr std::string_view kCoreCategory = "parakeet";
// The warm-up's transcription: one second, the shortest the recogniser takes.
constexpr std::size_t kWarmupSamples = vocalframe::asr::ASRConstants::sampleRate;

}  // namespace

std::string ParakeetTranscriptionCore::threeDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

namespace {

TranscriptionWarmupProgress loadingStep(const char* detail) {
  TranscriptionWarmupProgress progress;
  progress.phase = TranscriptionWarmupProgress::Phase::loading;
  progress.detail = detail;
  return progress;
}

}  // namespace

ParakeetTranscriptionCore::Configuration ParakeetTranscriptionCore::Configuration::v3() {
  return {.engineID = TranscriptionEngineID::parakeetV3,
          .modelVersion = vocalframe::asr::AsrModelVersion::v3,
          .backendName = "Parakeet v3",
          .warmupEventCode = "parakeet.v3.warmup.success",
          .warmupMessage = "Parakeet v3 model loaded",
          .notReadyDescription = "Parakeet v3 model not loaded yet"};
}

ParakeetTranscriptionCore::ParakeetTranscriptionCore(Configuration configuration, Services services)
    : configuration_(std::move(configuration)), services_(services), engineQueue_(services.background) {}

bool ParakeetTranscriptionCore::isAudioTooShort(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const vocalframe::asr::ASRException& asrError) {
    return asrError.code() == vocalframe::asr::ASRError::invalidAudioData;
  } catch (...) {
  }
  return false;
}

TranscriptionWarmupProgress ParakeetTranscriptionCore::downloadProgress(
    const vocalframe::foundation::DownloadUtils::RepoDownloadProgress& record) {
  TranscriptionWarmupProgress progress;
  progress.phase = TranscriptionWarmupProgress::Phase::downloading;
  if (record.totalBytes >= 1)
    progress.fractionCompleted = std::clamp(
        static_cast<double>(record.completedBytes) / static_cast<double>(record.totalBytes), 0.0, 1.0);
  progress.completedBytes = record.completedBytes;
  progress.totalBytes = record.totalBytes;
  progress.completedFiles = record.completedFiles;
  progress.totalFiles = record.totalFiles;
  progress.detail = record.currentPath;
  progress.reusedCachedFiles = record.reusedCachedFiles;
  if (record.rateLimitWait) progress.rateLimitWaitSeconds = record.rateLimitWait->count();
  return progress;
}

void ParakeetTranscriptionCore::report(const ProgressHandler& progress, TranscriptionWarmupProgress value) {
  if (progress) services_.main.post([progress, value = std::move(value)] { progress(value); });
}

runtime::Task<> ParakeetTranscriptionCore::warmUp(ProgressHandler progress) {
  if (isReady_) co_return;
  const auto version = configuration_.modelVersion;
  co_await runtime::switchTo(services_.background);
  const auto folder = services_.models.download(
      version, [this, &progress](const auto& record) { report(progress, downloadProgress(record)); });
  report(progress, loadingStep("Compiling speech model"));
  auto models = std::make_shared<const vocalframe::asr::AsrModels>(services_.models.load(folder, version));
  report(progress, loadingStep("Initializing speech engine"));
  auto manager = std::make_shared<AsrManager>(vocalframe::asr::ASRConfig::defaultConfig());
  manager->initialize(*models);
  // Ready means transcribed: a second of silence through the front end, the encoder, the
  // decoder and the joint, so that a file whose outputs the recogniser refuses fails here
  // with its reason rather than at every dictation. The files stay as they are.
  manager->transcribe(std::vector<float>(kWarmupSamples, 0.0f), AudioSource::microphone);
  co_await runtime::switchTo(services_.main);

  loadedModels_ = std::move(models);
  baseManager_ = std::move(manager);
  lastFallbackSignature_.reset();
  lastConfiguredSignature_.reset();
  isReady_ = true;
  // A boosted recogniser prepared on the earlier models is dropped, after any pass still using it.
  engineQueue_.post([this] {
    boosted_.manager.reset();
    boosted_.preparedSignature.reset();
  });
  services_.log->log(kCoreCategory, Level::info, configuration_.warmupEventCode,
                     configuration_.warmupMessage);
}

runtime::Task<> ParakeetTranscriptionCore::prepareVocabularyBoosting(ProgressHandler progress) {
  if (services_.boosting == nullptr || vocabularyResources_) co_return;
  struct Preparing {
    std::atomic<bool>& flag;
    ~Preparing() { flag = false; }
  } preparing{vocabularyPreparing_};
  vocabularyPreparing_ = true;
  // Not on the engine queue: a download of minutes must not hold the dictations queued there.
  co_await runtime::switchTo(services_.background);
  auto loaded = services_.boosting->load(
      [this, &progress](const auto& record) { report(progress, downloadProgress(record)); });
  co_await runtime::switchTo(services_.main);
  vocabularyResources_ = std::move(loaded);
}

runtime::Task<std::string> ParakeetTranscriptionCore::transcribe(std::vector<float> samples,
                                                                 std::vector<std::string> vocabularyTerms) {
  if (!baseManager_) throw Error::notReady(configuration_.notReadyDescription);
  const auto requested = library::CustomVocabulary::normalizedTerms(vocabularyTerms).size();
  const auto limited = vocabulary::limitedTerms(vocabularyTerms);
  if (!limited.empty()) {
    const auto signature = vocabulary::signature(limited);
    BoostedAttempt attempt;
    if (const auto resources = vocabularyResources_) {
      const auto base = baseManager_;
      const auto models = loadedModels_;
      co_await runtime::switchTo(engineQueue_);
      attempt = attemptBoosted(samples, limited, signature, *base, *models, *resources);
      co_await runtime::switchTo(services_.main);
    } else if (vocabularyPreparing_) {
      attempt.skippedWhileDownloading = true;
    } else {
      attempt.fallbackError = services_.boosting ? "The vocabulary model is not loaded yet."
                                                 : "Vocabulary boosting is not available.";
    }
    logBoostedAttempt(attempt, requested, limited, signature);
    if (attempt.result) co_return attempt.text;
  }
  auto plain = transcribeBase(std::move(samples), requested, limited.size());
  co_return co_await plain;
}

runtime::Task<std::string> ParakeetTranscriptionCore::transcribeBase(std::vector<float> samples,
                                                                     std::size_t requestedTerms,
                                                                     std::size_t appliedTerms) {
  const auto manager = baseManager_;
  co_await runtime::switchTo(engineQueue_);
  const ASRResult result = manager->transcribe(samples, AudioSource::microphone);
  co_await runtime::switchTo(services_.main);
  lastConfidence_ = result.confidence;
  logResult(result, false, requestedTerms, appliedTerms);
  co_return std::string(foundation::trimmed(result.text));
}

void ParakeetTranscriptionCore::logResult(const ASRResult& result, bool usedBoosting,
                                          std::size_t requestedTerms, std::size_t appliedTerms) {
  services_.log->log(
      kCoreCategory, Level::info, "parakeet.transcribe.result", "Parakeet transcription complete",
      {{"engine", configuration_.backendName},
       {"confidence", threeDecimals(result.confidence)},
       {"usedBoosting", usedBoosting ? "true" : "false"},
       {"requestedTermCount", std::to_string(requestedTerms)},
       {"appliedTermCount", std::to_string(appliedTerms)},
       {"ctcDetectedTerms",
        vocabulary::termListText(result.ctcDetectedTerms.value_or(std::vector<std::string>{}))},
       {"ctcAppliedTerms",
        vocabulary::termListText(result.ctcAppliedTerms.value_or(std::vector<std::string>{}))}});
}

void ParakeetTranscriptionCore::logFallback(std::size_t termCount, const std::string& error) {
  services_.log->log(
      kCoreCategory, Level::warning, "parakeet.vocabulary.fallback",
      "Falling back to base Parakeet transcription after vocabulary boosting failed",
      {{"engine", configuration_.backendName}, {"termCount", std::to_string(termCount)}, {"error", error}});
}

}  // namespace tavrin::pipeline
