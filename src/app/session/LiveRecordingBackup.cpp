// The growing backup of an armed capture: every few seconds the samples the recorder took
// since the last flush are appended to one backup file and flushed to disk, so a crash or a
// power loss during a long dictation keeps all but its last seconds for the recovery at the
// next launch. A cancelled capture removes it; a stop keeps it until the whole recording's
// backup is durable, and keeps it in that backup's place when that one cannot be written.
#include "app/AppState.h"
#include "app/session/CaptureSession.h"
#include "audio/RecordingBackup.h"

namespace tavrin::app {

namespace {

constexpr runtime::Duration kLiveBackupInterval = std::chrono::seconds(2);

}  // namespace

void AppState::startLiveRecordingBackup() {
  endLiveRecordingBackup();
  captureSession().liveBackupSampleCount = 0;
  std::weak_ptr<AppState> weak = weak_from_this();
  captureSession().liveBackupTimer = main_.scheduleRepeating(kLiveBackupInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->flushLiveRecordingBackup();
  });
}

void AppState::flushLiveRecordingBackup() {
  if (captureSession().state.get() != State::recording || !recorder_) return;
  const auto samples = recorder_->samplesFrom(captureSession().liveBackupSampleCount);
  if (samples.empty()) return;
  const auto folder = environment_->directories().recordingBackupDirectory();
  try {
    if (!captureSession().liveBackupID) {
      captureSession().liveBackupID = audio::RecordingBackup::startGrowing(folder, main_.clock());
      captureSession().recordingBackupsOfThisRun.insert(*captureSession().liveBackupID);
    }
    audio::RecordingBackup::appendToGrowing(*captureSession().liveBackupID, samples, folder);
    captureSession().liveBackupSampleCount += samples.size();
  } catch (const std::exception& error) {
    // The stop still saves the whole recording; only the crash safety of this one is lost.
    logWarning("backup.live_failed", "Failed to write the recording's growing backup", "app",
               {{"error", error.what()}});
    if (captureSession().liveBackupTimer) captureSession().liveBackupTimer->invalidate();
  }
}

void AppState::endLiveRecordingBackup() {
  if (const auto identifier = detachLiveRecordingBackup())
    audio::RecordingBackup::remove(*identifier, environment_->directories().recordingBackupDirectory());
}

std::optional<std::string> AppState::detachLiveRecordingBackup() {
  if (captureSession().liveBackupTimer) captureSession().liveBackupTimer->invalidate();
  captureSession().liveBackupTimer.reset();
  return std::exchange(captureSession().liveBackupID, std::nullopt);
}

std::optional<std::string> AppState::settleGrowingBackup(std::optional<std::string> growing,
                                                         std::optional<std::string> complete) {
  if (!complete) return growing;
  if (growing)
    audio::RecordingBackup::remove(*growing, environment_->directories().recordingBackupDirectory());
  return complete;
}

bool AppState::isRecordingBackupOfThisRun(const std::string& backupID) const {
  return captureSession().recordingBackupsOfThisRun.contains(backupID) ||
         captureSession().pendingRetryBackupID == backupID || captureSession().heldStallBackupID == backupID;
}

}  // namespace tavrin::app
