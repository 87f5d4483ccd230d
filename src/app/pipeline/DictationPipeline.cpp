// The dictation pipeline's own pieces: its services, its runs' tasks, staleness and the
// recording backups.
#include "app/pipeline/DictationPipeline.h"

#include "app/pipeline/PipelineRun.h"
#include "audio/RecordingBackup.h"

namespace tavrin::app {

DictationPipeline::DictationPipeline(Services services)
    : main_(services.main),
      environment_(std::move(services.environment)),
      log_(foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog())),
      transcriber_(std::move(services.transcriber)),
      history_(std::move(services.history)),
      snippetStore_(std::move(services.snippetStore)),
      llmPostProcessor_(std::move(services.llmPostProcessor)),
      paster_(std::move(services.paster)),
      pasteboard_(std::move(services.pasteboard)),
      formatting_(services.formatting),
      pillPresenter_(services.pillPresenter),
      ask_(services.ask),
      neighbours_(services.neighbours) {}

DictationPipeline::~DictationPipeline() { cancelTasks(); }

void DictationPipeline::cancelTasks() { tasks_.cancelAll(); }

void DictationPipeline::track(runtime::TaskHandle<> task) { tasks_.keep(std::move(task)); }

bool DictationPipeline::isCurrent(const PipelineRun& run) const {
  return run.epoch == neighbours_.captureEpoch();
}

void DictationPipeline::removeRecordingBackup(const std::optional<std::string>& backupID) const {
  if (backupID)
    audio::RecordingBackup::remove(*backupID, environment_->directories().recordingBackupDirectory());
}

}  // namespace tavrin::app
