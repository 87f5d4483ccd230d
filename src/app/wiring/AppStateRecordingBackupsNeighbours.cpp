#include "app/AppState.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackupsNeighbours.h"
#include "app/speech/SpeechModel.h"

namespace tavrin::app {

bool AppStateRecordingBackupsNeighbours::isRecording() const {
  return state_.captureSession().state().get() == State::recording;
}

bool AppStateRecordingBackupsNeighbours::holdsRecordingBackup(const std::string& backupID) const {
  const auto& session = state_.captureSession();
  return session.progress().pendingRetryBackupID == backupID ||
         session.monitor().heldStallBackupID == backupID;
}

std::shared_ptr<pipeline::VADProcessing> AppStateRecordingBackupsNeighbours::speechDetector() const {
  return state_.speechModel().vadProcessor();
}

void AppStateRecordingBackupsNeighbours::showDiskWriteFailure(foundation::WriteFailureCause cause,
                                                              std::string_view body) {
  state_.pillPresenter().presentPillError(pill_errors::diskWriteFailed(cause, body));
}

}  // namespace tavrin::app
