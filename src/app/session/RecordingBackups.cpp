// The backups of this run's recordings. The growing backup of an armed capture: every few
// seconds the samples the recorder took since the last flush are appended to one backup file
// and flushed to disk, so a crash or a power loss during a long dictation keeps all but its
// last seconds for the recovery at the next launch. A cancelled capture removes it; a stop
// keeps it until the whole recording's backup is durable, and keeps it in that backup's place
// when that one cannot be written. At launch the recovery transcribes what earlier runs left,
// and the sweep removes old and broken backups.
#include <utility>

#include "app/session/RecordingBackups.h"
#include "app/session/SessionFormat.h"
#include "audio/RecordingBackup.h"
#include "foundation/RandomSource.h"
#include "pipeline/StrandedRecordingRecovery.h"
#include "pipeline/TranscriptionProviding.h"

namespace tavrin::app {

namespace {

constexpr runtime::Duration kRecordingBackupsLiveInterval = std::chrono::seconds(2);

}  // namespace

RecordingBackups::RecordingBackups(Services services)
    : main_(services.main),
      recorder_(std::move(services.recorder)),
      environment_(std::move(services.environment)),
      history_(std::move(services.history)),
      transcriber_(std::move(services.transcriber)),
      log_(std::move(services.log)),
      neighbours_(services.neighbours) {}

std::optional<std::string> RecordingBackups::saveRecordingBackup(const std::vector<float>& samples,
                                                                 foundation::DiagnosticLog::Metadata extra) {
  try {
    auto identifier = audio::RecordingBackup::save(samples, backupFolder(), main_.clock());
    recordingBackupsOfThisRun_.insert(identifier);
    extra.emplace("backupID", identifier);
    extra.emplace("samples", std::to_string(samples.size()));
    extra.emplace("durationSeconds", session_format::durationText(samples.size()));
    log_.info("backup.saved", "Recording backup saved", "app", extra);
    return identifier;
  } catch (const audio::RecordingBackup::BackupError& error) {
    if (error.kind() == audio::RecordingBackup::BackupError::Kind::emptySamples) return std::nullopt;
    log_.warning("backup.save_failed", "Failed to save recording backup", "app", {{"error", error.what()}});
  } catch (const std::exception& error) {
    log_.warning("backup.save_failed", "Failed to save recording backup", "app", {{"error", error.what()}});
  }
  return std::nullopt;
}

void RecordingBackups::startLiveRecordingBackup() {
  endLiveRecordingBackup();
  liveBackupSampleCount = 0;
  std::weak_ptr<RecordingBackups> weak = weak_from_this();
  liveBackupTimer = main_.scheduleRepeating(kRecordingBackupsLiveInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->flushLiveRecordingBackup();
  });
}

void RecordingBackups::flushLiveRecordingBackup() {
  if (!neighbours_.isRecording() || !recorder_) return;
  const auto samples = recorder_->samplesFrom(liveBackupSampleCount);
  if (samples.empty()) return;
  const auto folder = backupFolder();
  try {
    if (!liveBackupID_) {
      liveBackupID_ = audio::RecordingBackup::startGrowing(folder, main_.clock());
      recordingBackupsOfThisRun_.insert(*liveBackupID_);
    }
    audio::RecordingBackup::appendToGrowing(*liveBackupID_, samples, folder);
    liveBackupSampleCount += samples.size();
  } catch (const std::exception& error) {
    // The stop still saves the whole recording; only the crash safety of this one is lost.
    log_.warning("backup.live_failed", "Failed to write the recording's growing backup", "app",
                 {{"error", error.what()}});
    if (liveBackupTimer) liveBackupTimer->invalidate();
  }
}

void RecordingBackups::endLiveRecordingBackup() {
  if (const auto identifier = detachLiveRecordingBackup())
    audio::RecordingBackup::remove(*identifier, backupFolder());
}

std::optional<std::string> RecordingBackups::detachLiveRecordingBackup() {
  if (liveBackupTimer) liveBackupTimer->invalidate();
  liveBackupTimer.reset();
  return std::exchange(liveBackupID_, std::nullopt);
}

std::optional<std::string> RecordingBackups::settleGrowingBackup(std::optional<std::string> growing,
                                                                 std::optional<std::string> complete) {
  if (!complete) return growing;
  if (growing) audio::RecordingBackup::remove(*growing, backupFolder());
  return complete;
}

bool RecordingBackups::isRecordingBackupOfThisRun(const std::string& backupID) const {
  return recordingBackupsOfThisRun_.contains(backupID) || neighbours_.holdsRecordingBackup(backupID);
}

void RecordingBackups::removeBackup(const std::string& backupID) {
  audio::RecordingBackup::remove(backupID, backupFolder());
}

runtime::Task<> RecordingBackups::recoverStrandedBackups() {
  if (strandedRecoveryStarted_ || !transcriber_) co_return;
  strandedRecoveryStarted_ = true;
  pipeline::StrandedRecordingRecovery recovery({backupFolder(), *history_, environment_->diagnosticLog(),
                                                main_.clock(), foundation::SystemRandomSource::shared()});
  auto transcriber = transcriber_;
  // The detector's passes and probes share its one queue with the dictations' passes.
  auto detector = neighbours_.speechDetector();
  auto recovering = recovery.run(
      detector.get(),
      [transcriber](std::vector<float> samples) { return transcriber->transcribe(std::move(samples), {}); },
      [weak = weak_from_this()](const std::string& backupID) {
        auto self = weak.lock();
        return self && self->isRecordingBackupOfThisRun(backupID);
      });
  co_await recovering;
  strandedRecoveryFinished_ = true;
  sweepRecordingBackups();
}

void RecordingBackups::sweepRecordingBackups() {
  audio::RecordingBackup::pendingBackups(backupFolder(), main_.clock(), [this](const std::string& backupID) {
    if (backupID == liveBackupID_) return true;
    return !strandedRecoveryFinished_ && !recordingBackupsOfThisRun_.contains(backupID);
  });
}

void RecordingBackups::scheduleRecordingBackupSweep(runtime::Duration interval) {
  if (recordingBackupSweepTimer_) recordingBackupSweepTimer_->invalidate();
  recordingBackupSweepTimer_ = main_.scheduleRepeating(interval, [weak = weak_from_this()](runtime::Timer&) {
    if (auto self = weak.lock()) self->sweepRecordingBackups();
  });
}

void RecordingBackups::teardown() {
  if (recordingBackupSweepTimer_) recordingBackupSweepTimer_->invalidate();
}

std::filesystem::path RecordingBackups::backupFolder() const {
  return environment_->directories().recordingBackupDirectory();
}

}  // namespace tavrin::app
