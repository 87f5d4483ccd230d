// What the dictation run asks of its neighbours: the vocabulary, the recovery of stranded
// recordings, the sweep of old backups after it, and the idle timers armed at the end of a
// capture (the warm unit's stop and the local formatter's keep-alive).
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "app/speech/SpeechModel.h"
#include "audio/RecordingBackup.h"
#include "pipeline/StrandedRecordingRecovery.h"

namespace tavrin::app {

runtime::Task<> AppState::recoverStrandedBackups() {
  if (strandedRecoveryStarted || !activeTranscriber_) co_return;
  strandedRecoveryStarted = true;
  pipeline::StrandedRecordingRecovery recovery({environment_->directories().recordingBackupDirectory(),
                                                *transcriptionHistory_, diagnosticLog(), main_.clock(),
                                                foundation::SystemRandomSource::shared()});
  auto transcriber = activeTranscriber_;
  // The detector's passes and probes share its one queue with the dictations' passes.
  auto detector = speechModel().vadProcessor();
  auto recovering = recovery.run(
      detector.get(),
      [transcriber](std::vector<float> samples) { return transcriber->transcribe(std::move(samples), {}); },
      [weak = weak_from_this()](const std::string& backupID) {
        auto self = weak.lock();
        return self && self->captureSession().isRecordingBackupOfThisRun(backupID);
      });
  co_await recovering;
  strandedRecoveryFinished = true;
  sweepRecordingBackups();
}

void AppState::sweepRecordingBackups() {
  audio::RecordingBackup::pendingBackups(
      environment_->directories().recordingBackupDirectory(), main_.clock(),
      [this](const std::string& backupID) {
        if (backupID == captureSession().liveBackupID()) return true;
        return !strandedRecoveryFinished && !captureSession().recordingBackupsOfThisRun().contains(backupID);
      });
}

void AppState::schedulePostCaptureIdleTimers() {
  audioInput_->armWarmEngineIdleTimer();
  formatting_->armManagedLocalKeepAliveTimer("post_capture", std::nullopt);
}

std::vector<library::CustomVocabulary::DictionaryEntry> AppState::dictationVocabularyEntries() const {
  return library::CustomVocabulary::loadEntries(vocabularyContext(), diagnosticLog());
}

}  // namespace tavrin::app
