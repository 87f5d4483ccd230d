// Stopping what the app state started, before its members go: the reachability monitor,
// timers, the pressure monitor, notification and system observers, the device listener,
// the recorder's failure callback and the tasks, in this order. It runs on the main executor, where the
// app state is always destroyed, so nothing it stops can be firing at the same time.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/ask/AssistantInstructions.h"
#include "app/audio/AudioInput.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEvents.h"
#include "app/formatting/Formatting.h"
#include "app/library/LibrarySync.h"
#include "app/library/UnsavedChanges.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/session/ShortcutPress.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/LivePreview.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {

void AppState::teardown() {
  if (networkReachabilityMonitor_) networkReachabilityMonitor_->cancel();
  captureSession().stopMonitorTimers();
  runtimeEvents_->teardown();
  librarySync_->teardown();
  audioInput_->stopAudioDeviceListeners();
  audioInput_->cancelWarmEngineIdleTimer();
  if (recorder_) recorder_->setInputFailureHandler(nullptr);
  captureSession().teardown();
  pillPresenter_->teardown();
  speechModel_->teardown();
  audioInput_->cancelTasks();
  shortcutPress_->cancelCapturePreflightTasks();
  account_->teardown();
  assistantInstructions_->cancelTasks();
  launchTasks_.cancelAll();
  runtimeEvents_->cancelTasks();
  diagnostics_->cancelTasks();
  dictationPipeline_->cancelTasks();
  formatting_->cancelTasks();
  // Start-up's timers and tasks.
  permissions_->teardown();
  // The stores' last writes first: the backups whose records they put on disk then go.
  unsavedChanges_->teardown();
  recordingBackups_->teardown();
  livePreview_->teardown();
  onboarding_->teardown();
  if (shortcuts_) shortcuts_->hotkeyManager().stopListening();
}

}  // namespace tavrin::app
