// The vocabulary model's preparation: fetched and loaded by the engine when the dictionary
// first has terms, its download published as the speech model's is, a failure kept with its
// cause until a retry. Main executor; the engine reports progress there.
#include "app/AppState.h"
#include "app/pipeline/PipelineRun.h"
#include "foundation/ByteCountText.h"
#include "pipeline/ModelWarmupFailure.h"
#include "speech/boosting/CtcModels.h"

namespace tavrin::app {

void AppState::prepareVocabularyModelIfNeeded(std::string_view trigger) {
  if (!activeTranscriber_ || vocabularyModelTask || !dictionaryBoostingEnabled.get()) return;
  if (!std::holds_alternative<ModelWarmupStatus::Idle>(vocabularyModelStatus.get().value)) return;
  if (dictationVocabularyEntries().empty()) return;
  vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Loading{}};
  logInfo("vocabulary_model.prepare.start", "Preparing the vocabulary model", "app",
          {{"trigger", std::string(trigger)}});
  vocabularyModelTask = runtime::spawnWeak(main_, weak_from_this(), [](AppState& self) -> runtime::Task<> {
    std::exception_ptr failure;
    try {
      auto preparing = self.activeTranscriber_->prepareVocabularyBoosting(
          [&self](const pipeline::TranscriptionWarmupProgress& report) {
            if (report.phase != pipeline::TranscriptionWarmupProgress::Phase::downloading) return;
            ModelWarmupProgress progress;
            progress.fractionCompleted = report.fractionCompleted;
            progress.completedBytes = report.completedBytes;
            progress.totalBytes = report.totalBytes;
            self.vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{progress}};
          });
      co_await preparing;
    } catch (const runtime::CancellationError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    self.vocabularyModelTask.reset();
    if (!failure) {
      self.vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Ready{}};
      self.logInfo("vocabulary_model.prepare.success", "Vocabulary model ready", "app");
      co_return;
    }
    const auto reason = pipeline::classifySpeechModelWarmupError(failure);
    const auto folder =
        vocalframe::boosting::CtcModels::defaultCacheDirectory(vocalframe::boosting::CtcModelVariant::ctc06b);
    self.vocabularyModelStatus = ModelWarmupStatus{
        ModelWarmupStatus::Failed{reason, pipeline::speechModelWarmupFailureText(reason, failure, folder)}};
    self.logError("vocabulary_model.prepare.failed", "Vocabulary model preparation failed", "app",
                  {{"classification", std::string(foundation::wireValue(reason))},
                   {"error", pipelineErrorDescription(failure)}});
  });
}

void AppState::retryVocabularyModel(std::string_view source) {
  if (!std::holds_alternative<ModelWarmupStatus::Failed>(vocabularyModelStatus.get().value)) return;
  logInfo("vocabulary_model.retry.requested", "Retrying the vocabulary model", "app",
          {{"source", std::string(source)}});
  vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Idle{}};
  prepareVocabularyModelIfNeeded(source);
}

std::optional<std::string> AppState::vocabularyModelStatusText() const {
  const auto status = vocabularyModelStatus.get();
  if (const auto* downloading = std::get_if<ModelWarmupStatus::Downloading>(&status.value)) {
    const auto& progress = downloading->progress;
    std::string text = "Vocabulary model: downloading";
    if (const auto percent = progress.percentText()) text += " (" + *percent + ")";
    if (progress.completedBytes && progress.totalBytes && *progress.totalBytes > 0)
      text += ", " + foundation::fileByteCountText(*progress.completedBytes) + " of " +
              foundation::fileByteCountText(*progress.totalBytes);
    return text + ".";
  }
  if (std::holds_alternative<ModelWarmupStatus::Loading>(status.value)) return "Vocabulary model: loading.";
  if (const auto* failed = std::get_if<ModelWarmupStatus::Failed>(&status.value))
    return "Vocabulary model: " + failed->message;
  return std::nullopt;
}

}  // namespace tavrin::app
