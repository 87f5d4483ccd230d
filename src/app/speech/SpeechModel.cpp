// The speech models' construction and teardown.
#include "app/speech/SpeechModel.h"

namespace tavrin::app {

namespace {

// Puts `progress` on view while `status` shows a download; false once it shows none.
bool showDownload(runtime::Published<ModelWarmupStatus>& status, const ModelWarmupProgress& progress) {
  const auto current = status.get();
  const auto* downloading = std::get_if<ModelWarmupStatus::Downloading>(&current.value);
  if (!downloading) return false;
  if (downloading->progress != progress) status = ModelWarmupStatus{ModelWarmupStatus::Downloading{progress}};
  return true;
}

}  // namespace

SpeechModel::SpeechModel(Services services)
    : main_(services.main),
      log_(foundation::diagnosticLogWriter(std::move(services.log))),
      activeTranscriber_(std::move(services.transcriber)),
      vadProcessor_(std::move(services.vadProcessor)),
      vadLoader_(std::move(services.vadLoader)),
      neighbours_(std::move(services.neighbours)),
      downloadWaits_(main_,
                     [this](const ModelWarmupProgress& progress) {
                       const auto before = modelWarmupStatus.get();
                       if (!showDownload(modelWarmupStatus, progress)) return false;
                       if (modelWarmupStatus.get() != before && neighbours_->transcribingStatusMessage())
                         neighbours_->setTranscribingStatusMessage(transcribingWarmupStatusText());
                       return true;
                     }),
      vocabularyDownloadWaits_(main_, [this](const ModelWarmupProgress& progress) {
        return showDownload(vocabularyModelStatus, progress);
      }) {
  if (vadProcessor_) vadWarmupStatus = VADWarmupStatus::ready;
}

SpeechModel::~SpeechModel() { teardown(); }

void SpeechModel::teardown() {
  for (auto* task :
       {&activeModelWarmupTask, &backgroundModelWarmupTask, &vadWarmupTask, &vocabularyModelTask})
    if (*task) (*task)->cancel();
  tasks_.cancelAll();
}

void SpeechModel::cancelWarmups() {
  activeModelWarmupToken.reset();
  activeModelWarmupEngineID.reset();
  for (auto* task : {&backgroundModelWarmupTask, &activeModelWarmupTask, &vadWarmupTask}) {
    if (*task) (*task)->cancel();
    task->reset();
  }
}

void SpeechModel::track(runtime::TaskHandle<> task) { tasks_.keep(std::move(task)); }

}  // namespace tavrin::app
