// The vocabulary model's preparation: fetched and loaded by the engine beside dictation, at
// launch when the dictionary has terms and when it first gets one; its download published as
// the speech model's is, with Cancel; a failure kept with its cause until a retry or the next
// launch (a dictation never tries again). Main executor; the engine reports progress there.
#include "app/speech/SpeechModel.h"
#include "foundation/ExceptionText.h"
#include "pipeline/ModelWarmupFailure.h"
#include "speech/boosting/CtcModels.h"

namespace tavrin::app {

namespace {

std::filesystem::path vocabularyModelFolder() {
  return vocalframe::boosting::CtcModels::defaultCacheDirectory(
      vocalframe::boosting::CtcModelVariant::ctc06b);
}

}  // namespace

void SpeechModel::prepareVocabularyModelIfNeeded(std::string_view trigger) {
  if (!activeTranscriber_ || vocabularyModelTask || !neighbours_->isDictionaryBoostingEnabled()) return;
  if (!std::holds_alternative<ModelWarmupStatus::Idle>(vocabularyModelStatus.get().value)) return;
  if (!neighbours_->hasDictionaryTerms()) return;
  vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Loading{}};
  log_.info("vocabulary_model.prepare.start", "Preparing the vocabulary model", "app",
            {{"trigger", std::string(trigger)}});
  vocabularyModelTask = runtime::spawnWeak(main_, weak_from_this(), [](SpeechModel& self) -> runtime::Task<> {
    std::exception_ptr failure;
    try {
      auto preparing = self.activeTranscriber_->prepareVocabularyBoosting(
          [&self](const pipeline::TranscriptionWarmupProgress& report) {
            if (report.phase != pipeline::TranscriptionWarmupProgress::Phase::downloading) return;
            // A report still on its way from a cancelled download changes nothing.
            if (!self.vocabularyModelTask) return;
            ModelWarmupProgress progress;
            progress.fractionCompleted = report.fractionCompleted;
            progress.completedBytes = report.completedBytes;
            progress.totalBytes = report.totalBytes;
            progress.rateLimitWaitSeconds = report.rateLimitWaitSeconds;
            self.vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Downloading{progress}};
            self.vocabularyDownloadWaits_.report(progress);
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
      self.log_.info("vocabulary_model.prepare.success", "Vocabulary model ready", "app");
      co_return;
    }
    const auto reason = pipeline::classifySpeechModelWarmupError(failure);
    self.vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Failed{
        reason, pipeline::vocabularyModelWarmupFailureText(reason, failure, vocabularyModelFolder())}};
    self.log_.error("vocabulary_model.prepare.failed", "Vocabulary model preparation failed", "app",
                    {{"classification", std::string(foundation::wireValue(reason))},
                     {"error", foundation::exceptionText(failure)}});
  });
}

void SpeechModel::cancelVocabularyModel(std::string_view source) {
  if (!std::holds_alternative<ModelWarmupStatus::Downloading>(vocabularyModelStatus.get().value)) return;
  log_.info("vocabulary_model.cancelled", "Vocabulary model download cancelled", "app",
            {{"source", std::string(source)}});
  if (vocabularyModelTask) vocabularyModelTask->cancel();
  vocabularyModelTask.reset();
  vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Failed{
      ModelWarmupFailureReason::cancelled,
      "The download was cancelled. Retry to go on where it stopped, or place the model's files in " +
          vocabularyModelFolder().string() + "."}};
}

void SpeechModel::retryVocabularyModel(std::string_view source) {
  if (!std::holds_alternative<ModelWarmupStatus::Failed>(vocabularyModelStatus.get().value)) return;
  log_.info("vocabulary_model.retry.requested", "Retrying the vocabulary model", "app",
            {{"source", std::string(source)}});
  vocabularyModelStatus = ModelWarmupStatus{ModelWarmupStatus::Idle{}};
  prepareVocabularyModelIfNeeded(source);
}

std::optional<std::string> SpeechModel::vocabularyModelStatusText() const {
  const auto status = vocabularyModelStatus.get();
  if (std::holds_alternative<ModelWarmupStatus::Downloading>(status.value))
    return "Vocabulary model: downloading. Until it is ready, dictation goes on without your dictionary "
           "words.";
  if (std::holds_alternative<ModelWarmupStatus::Loading>(status.value)) return "Vocabulary model: loading.";
  if (const auto* failed = std::get_if<ModelWarmupStatus::Failed>(&status.value))
    return "Vocabulary model: " + failed->message;
  return std::nullopt;
}

std::optional<std::string> SpeechModel::vocabularyModelProgressText() const {
  const auto status = vocabularyModelStatus.get();
  const auto* downloading = std::get_if<ModelWarmupStatus::Downloading>(&status.value);
  if (!downloading) return std::nullopt;
  return downloading->progress.downloadLine("vocabulary model");
}

}  // namespace tavrin::app
