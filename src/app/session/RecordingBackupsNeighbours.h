#pragma once
// What the recording backups ask of the concerns around them: whether a capture records now,
// which backups the capture session holds, the speech model's detector for the recovery, and
// the pill's card when the disk cannot be written.
// AppStateRecordingBackupsNeighbours forwards to the app state's objects. Main executor only.

#include <memory>
#include <string>
#include <string_view>

#include "foundation/WriteFailure.h"

namespace tavrin::pipeline {
class VADProcessing;
}

namespace tavrin::app {

class AppState;

class RecordingBackupsNeighbours {
 public:
  virtual ~RecordingBackupsNeighbours() = default;
  // The capture session: only a recording's samples go into the growing backup.
  virtual bool isRecording() const = 0;
  // The capture session keeps a backup for a stall restart or a retry.
  virtual bool holdsRecordingBackup(const std::string& backupID) const = 0;
  // The detector whose passes the recovery shares with the dictations'; may be null.
  virtual std::shared_ptr<pipeline::VADProcessing> speechDetector() const = 0;
  // The pill: a card that says what could not be written to disk and why, without taking the
  // keyboard.
  virtual void showDiskWriteFailure(foundation::WriteFailureCause cause, std::string_view body) = 0;
};

// Forwards to the app state's objects; called only while the app state lives.
class AppStateRecordingBackupsNeighbours final : public RecordingBackupsNeighbours {
 public:
  explicit AppStateRecordingBackupsNeighbours(AppState& state) : state_(state) {}
  bool isRecording() const override;
  bool holdsRecordingBackup(const std::string& backupID) const override;
  std::shared_ptr<pipeline::VADProcessing> speechDetector() const override;
  void showDiskWriteFailure(foundation::WriteFailureCause cause, std::string_view body) override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
