// Stopping what the app state started, before its members go: timers, observers, monitors,
// the recorder's failure callback and the tasks. It runs on the main executor, where the
// app state is always destroyed, so nothing it stops can be firing at the same time.
#include "app/AppState.h"

namespace tavrin::app {

namespace {

template <class Handle>
void cancelTeardownTask(std::optional<Handle>& task) {
  if (task) task->cancel();
}

}  // namespace

void AppState::teardown() {
  if (networkReachabilityMonitor_) networkReachabilityMonitor_->cancel();
  if (processSnapshotTimer_) processSnapshotTimer_->invalidate();
  systemPressureMonitor_.reset();
  snippetStoreObserver_.reset();
  customVocabularyObserver_.reset();
  appDidBecomeActiveObserver_.reset();
  appDidResignActiveObserver_.reset();
  cancelTeardownTask(tavrinSyncTask);
  cancelTeardownTask(tavrinSyncDebounceTask);
  if (hotkeyManager_) hotkeyManager_->stopListening();
  if (recorder_) recorder_->setInputFailureHandler(nullptr);
  if (transientFeedbackClear_) transientFeedbackClear_->invalidate();
  cancelTeardownTask(activeModelWarmupTask);
  cancelTeardownTask(tavrinRefreshTask);
  cancelTeardownTask(tavrinAuthTask);
  for (auto& task : launchTasks_) task.cancel();
  for (auto* timer : {&permissionRevocationTimer_, &setupPermissionTimer_, &micPermissionTimer_})
    if (*timer) (*timer)->invalidate();
  if (backgroundModelWarmupTask_) backgroundModelWarmupTask_->cancel();
  if (screenContextCaptureValidationTask_) screenContextCaptureValidationTask_->cancel();
  if (deviceChangeDebounceTask) deviceChangeDebounceTask->cancel();
  // The recording session's and the audio path's timers.
  for (auto* timer : {&levelTimer, &diagnosticsTimer, &transcriptionWatchdogTimer, &errorAutoClearTimer,
                      &warmEngineIdleTimer, &readinessHeartbeatTimer})
    if (*timer) (*timer)->invalidate();
  if (pendingTavrinCapturePreflightTask) pendingTavrinCapturePreflightTask->cancel();
  if (pendingTavrinCapturePreflightFeedbackTask) pendingTavrinCapturePreflightFeedbackTask->cancel();
}

}  // namespace tavrin::app
