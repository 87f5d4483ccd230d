// The speech engine's warm-up and the detector's load: one current attempt identified by its
// token, published progress and failures, the retry and the cancel, the wait of a
// transcription, the delayed starts, and what a successful warm-up starts (the preview decoder
// and the recovery). Main executor; the engine reports progress there.
#include <algorithm>
#include <cmath>

#include "app/AppState.h"
#include "app/formatting/Formatting.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "app/speech/LivePreview.h"
#include "app/speech/SpeechModel.h"
#include "foundation/ExceptionText.h"
#include "foundation/RandomSource.h"
#include "pipeline/ModelWarmupFailure.h"
#include "pipeline/ParakeetTranscriptionCore.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kWarmupDisplayName = "Parakeet v3";
constexpr std::string_view kWarmupEngine = "parakeetV3";

std::string warmupElapsedMs(runtime::MonotonicTime started, runtime::MonotonicTime now) {
  return std::to_string(std::llround(std::chrono::duration<double, std::milli>(now - started).count()));
}

}  // namespace

// The wait of a transcription for an engine that never became ready; codes as the Parts
// number them (-1 nothing running, -2 finished without readiness).
class ModelWarmupError final : public std::runtime_error {
 public:
  ModelWarmupError(int code, const std::string& description) : std::runtime_error(description), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

std::optional<runtime::TaskHandle<>> SpeechModel::startSpeechModelWarmupIfNeeded(std::string_view trigger) {
  if (!activeTranscriber_) return std::nullopt;
  if (activeTranscriber_->isReady()) {
    activeModelWarmupToken.reset();
    activeModelWarmupEngineID.reset();
    activeModelWarmupTask.reset();
    modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Ready{}};
    return std::nullopt;
  }
  if (activeModelWarmupTask) {
    if (activeModelWarmupEngineID) return activeModelWarmupTask;
    activeModelWarmupTask->cancel();
  }
  const auto token = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  activeModelWarmupToken = token;
  lastWarmupLoggedPhase.reset();
  lastWarmupLoggedProgressBucket.reset();
  lastWarmupReusedCache = false;
  modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Loading{"Starting speech model setup."}};
  log_.info("model.warmup.start", "Starting " + std::string(kWarmupDisplayName) + " warmup", "app",
            {{"trigger", std::string(trigger)},
             {"backend", std::string(kWarmupDisplayName)},
             {"engine", std::string(kWarmupEngine)}});
  const auto started = main_.clock().monotonicNow();
  auto handle = runtime::spawnWeak(
      main_, weak_from_this(),
      [token, trigger = std::string(trigger), started](SpeechModel& self) -> runtime::Task<> {
        std::exception_ptr failure;
        try {
          auto warming = self.activeTranscriber_->warmUp(
              [&self, token, trigger](const pipeline::TranscriptionWarmupProgress& report) {
                self.handleSpeechModelWarmupProgress(token, trigger, report);
              });
          co_await warming;
        } catch (const runtime::CancellationError&) {
          throw;
        } catch (...) {
          failure = std::current_exception();
        }
        if (self.activeModelWarmupToken != token) {
          if (failure) std::rethrow_exception(failure);
          co_return;
        }
        const auto elapsed = warmupElapsedMs(started, self.main_.clock().monotonicNow());
        const auto reused = self.lastWarmupReusedCache ? "true" : "false";
        self.activeModelWarmupToken.reset();
        self.activeModelWarmupTask.reset();
        self.activeModelWarmupEngineID.reset();
        self.neighbours_->setTranscribingStatusMessage(std::nullopt);
        foundation::DiagnosticLog::Metadata metadata{{"backend", std::string(kWarmupDisplayName)},
                                                     {"engine", std::string(kWarmupEngine)},
                                                     {"trigger", trigger},
                                                     {"elapsedMs", elapsed},
                                                     {"reusedCachedFiles", reused}};
        if (!failure) {
          self.pendingConnectivityWarmupRetry = false;
          self.modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Ready{}};
          self.neighbours_->setErrorMessage(std::nullopt);
          self.log_.info("model.warmup.success", std::string(kWarmupDisplayName) + " loaded", "app",
                         metadata);
          self.resetWarmupProgressLog();
          self.afterSpeechModelWarmupSucceeded(trigger);
          co_return;
        }
        const auto reason = pipeline::classifySpeechModelWarmupError(failure);
        const auto message = pipeline::speechModelWarmupFailureText(reason, failure);
        self.pendingConnectivityWarmupRetry = reason == ModelWarmupFailureReason::offline ||
                                              reason == ModelWarmupFailureReason::serviceUnavailable ||
                                              reason == ModelWarmupFailureReason::rateLimited;
        self.modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Failed{reason, message}};
        self.neighbours_->discardLivePreviewDecoder();
        if (self.neighbours_->captureState() == State::loading)
          self.neighbours_->setErrorMessage(message);
        else
          self.neighbours_->setErrorMessage(std::nullopt);
        metadata["classification"] = std::string(foundation::wireValue(reason));
        metadata["error"] = foundation::exceptionText(failure);
        self.log_.error("model.warmup.failed", std::string(kWarmupDisplayName) + " warmup failed", "app",
                        metadata);
        self.resetWarmupProgressLog();
        std::rethrow_exception(failure);
      });
  activeModelWarmupTask = handle;
  activeModelWarmupEngineID = pipeline::TranscriptionEngineID::parakeetV3;
  return handle;
}

void SpeechModel::retryModelWarmup(std::string_view source, bool automatic) {
  if (!std::holds_alternative<ModelWarmupStatus::Failed>(modelWarmupStatus.get().value)) return;
  log_.info("model.retry.requested", "Retrying model warmup", "app",
            {{"source", std::string(source)}, {"automatic", automatic ? "true" : "false"}});
  neighbours_->setErrorMessage(std::nullopt);
  pendingConnectivityWarmupRetry = false;
  activeModelWarmupToken.reset();
  if (activeModelWarmupTask) activeModelWarmupTask->cancel();
  activeModelWarmupTask.reset();
  modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Idle{}};
  neighbours_->refreshReadinessState();
  startSpeechModelWarmupIfNeeded(source);
}

void SpeechModel::cancelModelWarmup(std::string_view source) {
  if (!std::holds_alternative<ModelWarmupStatus::Downloading>(modelWarmupStatus.get().value)) return;
  log_.info("model.warmup.cancelled", "Speech model download cancelled", "app",
            {{"source", std::string(source)}});
  // The cleared token drops whatever the cancelled attempt still reports.
  activeModelWarmupToken.reset();
  if (activeModelWarmupTask) activeModelWarmupTask->cancel();
  activeModelWarmupTask.reset();
  activeModelWarmupEngineID.reset();
  pendingConnectivityWarmupRetry = false;
  neighbours_->setTranscribingStatusMessage(std::nullopt);
  resetWarmupProgressLog();
  const auto reason = ModelWarmupFailureReason::cancelled;
  modelWarmupStatus =
      ModelWarmupStatus{ModelWarmupStatus::Failed{reason, pipeline::speechModelWarmupFailureMessage(reason)}};
  neighbours_->refreshReadinessState();
}

void SpeechModel::resetWarmupProgressLog() {
  lastWarmupLoggedPhase.reset();
  lastWarmupLoggedProgressBucket.reset();
  lastWarmupReusedCache = false;
}

void SpeechModel::handleSpeechModelWarmupProgress(const foundation::Uuid& token, const std::string& trigger,
                                                  const pipeline::TranscriptionWarmupProgress& report) {
  if (activeModelWarmupToken != token) return;
  using Phase = pipeline::TranscriptionWarmupProgress::Phase;
  if (report.phase == Phase::loading) {
    modelWarmupStatus = ModelWarmupStatus{
        ModelWarmupStatus::Loading{report.detail.value_or("Finishing speech model setup.")}};
  } else {
    const bool reused = report.reusedCachedFiles.value_or(lastWarmupReusedCache);
    lastWarmupReusedCache = reused;
    ModelWarmupProgress progress;
    if (report.fractionCompleted)
      progress.fractionCompleted = std::clamp(*report.fractionCompleted, 0.0, 1.0);
    progress.completedBytes = report.completedBytes;
    progress.totalBytes = report.totalBytes;
    if (report.completedFiles) progress.completedFiles = *report.completedFiles;
    if (report.totalFiles) progress.totalFiles = *report.totalFiles;
    progress.detail = report.detail;
    progress.reusedCachedFiles = reused;
    progress.rateLimitWaitSeconds = report.rateLimitWaitSeconds;
    modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{progress}};
    downloadWaits_.report(progress);
  }
  if (neighbours_->transcribingStatusMessage())
    neighbours_->setTranscribingStatusMessage(transcribingWarmupStatusText());

  std::optional<int> bucket;
  if (report.fractionCompleted)
    bucket = std::clamp(static_cast<int>(std::floor(*report.fractionCompleted * 10)), 0, 10);
  else if (report.completedFiles && report.totalFiles && *report.totalFiles >= 1)
    bucket = std::clamp(static_cast<int>(std::floor(static_cast<double>(*report.completedFiles) /
                                                    static_cast<double>(*report.totalFiles) * 10)),
                        0, 10);
  const std::string phase(pipeline::rawValue(report.phase));
  if (lastWarmupLoggedPhase == phase && lastWarmupLoggedProgressBucket == bucket) return;
  lastWarmupLoggedPhase = phase;
  lastWarmupLoggedProgressBucket = bucket;
  foundation::DiagnosticLog::Metadata metadata{
      {"backend", std::string(kWarmupDisplayName)},
      {"engine", std::string(kWarmupEngine)},
      {"trigger", trigger},
      {"phase", phase},
      {"reusedCachedFiles", report.reusedCachedFiles.value_or(lastWarmupReusedCache) ? "true" : "false"}};
  if (report.completedBytes) metadata["completedBytes"] = std::to_string(*report.completedBytes);
  if (report.totalBytes) metadata["totalBytes"] = std::to_string(*report.totalBytes);
  if (report.completedFiles) metadata["completedFiles"] = std::to_string(*report.completedFiles);
  if (report.totalFiles) metadata["totalFiles"] = std::to_string(*report.totalFiles);
  if (report.fractionCompleted)
    metadata["progressPercent"] = std::to_string(std::llround(*report.fractionCompleted * 100));
  if (report.detail) metadata["detail"] = *report.detail;
  log_.info("model.warmup.progress", "Speech model warmup progress", "app", metadata);
}

void SpeechModel::afterSpeechModelWarmupSucceeded(const std::string& trigger) {
  neighbours_->makeLivePreviewDecoder(trigger);
  if (neighbours_->captureState() != State::ready) return;
  track(runtime::spawnWeak(main_, weak_from_this(), [](SpeechModel& self) -> runtime::Task<> {
    auto recovering = self.neighbours_->recoverStrandedBackups();
    co_await recovering;
  }));
}

void SpeechModel::scheduleBackgroundModelWarmup(std::string_view reason, runtime::Duration delay) {
  if (backgroundModelWarmupTask) backgroundModelWarmupTask->cancel();
  // Held weakly across the delay: a pending start must not keep the speech model alive.
  std::weak_ptr<SpeechModel> weak = weak_from_this();
  backgroundModelWarmupTask =
      runtime::spawn(main_, [weak, trigger = std::string(reason), delay]() -> runtime::Task<> {
        if (delay > runtime::Duration::zero()) co_await runtime::sleep(delay);
        // A replaced start must not clear the handle of the start that replaced it.
        if (runtime::isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        self->backgroundModelWarmupTask.reset();
        self->startSpeechModelWarmupIfNeeded(trigger);
      });
}

runtime::Task<> SpeechModel::awaitModelWarmup(std::string trigger, std::optional<CaptureIntent> intent) {
  if (activeTranscriber_ && activeTranscriber_->isReady()) {
    modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Ready{}};
    co_return;
  }
  neighbours_->setTranscribingStatusMessage(transcribingWarmupStatusText());
  log_.info("transcription.await_model_warmup", "Waiting for speech engine before transcription", "app",
            neighbours_->captureDiagnosticsMetadata({{"trigger", trigger},
                                                     {"backend", std::string(kWarmupDisplayName)},
                                                     {"engine", std::string(kWarmupEngine)},
                                                     {"modelStatus", speechModelStatusSummary()}},
                                                    intent));
  auto running = startSpeechModelWarmupIfNeeded(trigger);
  if (running) {
    std::exception_ptr failure;
    try {
      co_await *running;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      neighbours_->setTranscribingStatusMessage(std::nullopt);
      if (runtime::isCancelled()) std::rethrow_exception(failure);
      // A retry cancelled the attempt this wait followed: the run fails like one whose
      // warm-up ended without readiness, never silently; other errors reach it as they are.
      try {
        std::rethrow_exception(failure);
      } catch (const runtime::CancellationError&) {
        throw ModelWarmupError(-2, std::string(kWarmupDisplayName) + " did not finish preparing");
      }
    }
    neighbours_->setTranscribingStatusMessage(std::nullopt);
    if (!activeTranscriber_->isReady())
      throw ModelWarmupError(-2, std::string(kWarmupDisplayName) + " did not finish preparing");
    co_return;
  }
  if (!activeTranscriber_ || !activeTranscriber_->isReady())
    throw ModelWarmupError(-1, std::string(kWarmupDisplayName) + " is not ready");
  neighbours_->setTranscribingStatusMessage(std::nullopt);
  modelWarmupStatus = ModelWarmupStatus{ModelWarmupStatus::Ready{}};
}

void SpeechModel::startVADWarmupIfNeeded(std::string trigger) {
  if (vadProcessor_) {
    vadWarmupStatus = VADWarmupStatus::ready;
    return;
  }
  if (vadWarmupStatus != VADWarmupStatus::idle || !vadLoader_) return;
  vadWarmupStatus = VADWarmupStatus::loading;
  log_.info("vad.model.load.start", "Starting VAD model warmup", "app", {{"trigger", trigger}});
  const auto started = main_.clock().monotonicNow();
  vadWarmupTask =
      runtime::spawnWeak(main_, weak_from_this(), [trigger, started](SpeechModel& self) -> runtime::Task<> {
        std::shared_ptr<pipeline::VADProcessing> detector;
        std::exception_ptr failure;
        try {
          auto loading = self.vadLoader_();
          detector = co_await loading;
        } catch (const runtime::CancellationError&) {
          throw;
        } catch (...) {
          failure = std::current_exception();
        }
        const auto elapsed = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(self.main_.clock().monotonicNow() - started)
                .count());
        if (self.vadWarmupStatus != VADWarmupStatus::loading) co_return;
        self.vadWarmupTask.reset();
        if (!failure) {
          self.vadProcessor_ = std::move(detector);
          self.vadWarmupStatus = VADWarmupStatus::ready;
          self.log_.info("vad.model.loaded", "VAD model loaded", "app",
                         {{"trigger", trigger}, {"elapsedMs", elapsed}});
          co_return;
        }
        self.vadWarmupStatus = VADWarmupStatus::failed;
        try {
          std::rethrow_exception(failure);
        } catch (const pipeline::VADException& e) {
          if (e.code() == pipeline::VADError::modelNotFound) {
            self.log_.error("vad.model.missing", "VAD model not found in bundle; speech filtering disabled",
                            "app", {{"trigger", trigger}, {"elapsedMs", elapsed}});
            co_return;
          }
        } catch (...) {
        }
        self.log_.error(
            "vad.model.load_failed", "VAD model load failed", "app",
            {{"trigger", trigger}, {"elapsedMs", elapsed}, {"error", foundation::exceptionText(failure)}});
      });
}

}  // namespace tavrin::app
