// The dictation pipeline's own pieces: its services, its runs' tasks, staleness, the
// recording backups and the log.
#include "app/pipeline/DictationPipeline.h"

#include "app/pipeline/PipelineRun.h"
#include "audio/RecordingBackup.h"

namespace tavrin::app {

DictationPipeline::DictationPipeline(Services services)
    : main_(services.main),
      environment_(std::move(services.environment)),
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

void DictationPipeline::log(foundation::DiagnosticLog::Level level, std::string_view eventCode,
                            std::string_view message, std::string_view category,
                            const foundation::DiagnosticLog::Metadata& metadata) const {
  environment_->diagnosticLog().log(category, level, eventCode, message, metadata);
}

void DictationPipeline::logInfo(std::string_view eventCode, std::string_view message,
                                std::string_view category,
                                const foundation::DiagnosticLog::Metadata& metadata) const {
  log(foundation::DiagnosticLog::Level::info, eventCode, message, category, metadata);
}

void DictationPipeline::logWarning(std::string_view eventCode, std::string_view message,
                                   std::string_view category,
                                   const foundation::DiagnosticLog::Metadata& metadata) const {
  log(foundation::DiagnosticLog::Level::warning, eventCode, message, category, metadata);
}

}  // namespace tavrin::app
