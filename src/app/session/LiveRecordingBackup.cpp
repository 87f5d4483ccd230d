// The growing backup of an armed capture: every few seconds the samples the recorder took
// since the last flush are appended to one backup file and flushed to disk, so a crash or a
// power loss during a long dictation keeps all but its last seconds for the recovery at the
// next launch. A cancelled capture removes it; a stop keeps it until the whole recording's
// backup is durable, and keeps it in that backup's place when that one cannot be written.
#include <utility>

#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "audio/RecordingBackup.h"

namespace tavrin::app {

namespace {

constexpr runtime::Duration kLiveBackupInterval = std::chrono::seconds(2);

}  // namespace

std::optional<std::string> CaptureSession::saveRecordingBackup(const std::vector<float>& samples,
                                                               foundation::DiagnosticLog::Metadata extra) {
  try {
    auto identifier = audio::RecordingBackup::save(samples, backupFolder(), main_.clock());
    recordingBackupsOfThisRun_.insert(identifier);
    extra.emplace("backupID", identifier);
    extra.emplace("samples", std::to_string(samples.size()));
    extra.emplace("durationSeconds", session_format::durationText(samples.size()));
    logInfo("backup.saved", "Recording backup saved", "app", extra);
    return identifier;
  } catch (const audio::RecordingBackup::BackupError& error) {
    if (error.kind() == audio::RecordingBackup::BackupError::Kind::emptySamples) return std::nullopt;
    logWarning("backup.save_failed", "Failed to save recording backup", "app", {{"error", error.what()}});
  } catch (const std::exception& error) {
    logWarning("backup.save_failed", "Failed to save recording backup", "app", {{"error", error.what()}});
  }
  return std::nullopt;
}

void CaptureSession::startLiveRecordingBackup() {
  endLiveRecordingBackup();
  liveBackupSampleCount = 0;
  std::weak_ptr<CaptureSession> weak = weak_from_this();
  liveBackupTimer = main_.scheduleRepeating(kLiveBackupInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->flushLiveRecordingBackup();
  });
}

void CaptureSession::flushLiveRecordingBackup() {
  if (state.get() != State::recording || !recorder_) return;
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
    logWarning("backup.live_failed", "Failed to write the recording's growing backup", "app",
               {{"error", error.what()}});
    if (liveBackupTimer) liveBackupTimer->invalidate();
  }
}

void CaptureSession::endLiveRecordingBackup() {
  if (const auto identifier = detachLiveRecordingBackup())
    audio::RecordingBackup::remove(*identifier, backupFolder());
}

std::optional<std::string> CaptureSession::detachLiveRecordingBackup() {
  if (liveBackupTimer) liveBackupTimer->invalidate();
  liveBackupTimer.reset();
  return std::exchange(liveBackupID_, std::nullopt);
}

std::optional<std::string> CaptureSession::settleGrowingBackup(std::optional<std::string> growing,
                                                               std::optional<std::string> complete) {
  if (!complete) return growing;
  if (growing) audio::RecordingBackup::remove(*growing, backupFolder());
  return complete;
}

bool CaptureSession::isRecordingBackupOfThisRun(const std::string& backupID) const {
  return recordingBackupsOfThisRun_.contains(backupID) || progress_.pendingRetryBackupID == backupID ||
         monitor_.heldStallBackupID == backupID;
}

}  // namespace tavrin::app
