// The last steps of a normal launch and the bootstrap that arms dictation once onboarding is
// complete: the permission snapshot, the hotkey listener, the periodic checks and the pill.
#include <unistd.h>

#include <filesystem>

#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/events/RuntimeEvents.h"
#include "app/formatting/Formatting.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "runtime/Cancellation.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"

namespace tavrin::app {
namespace {

constexpr const char* kHasSetInitialLoginItem = "hasSetInitialLoginItem";
// Hourly, so no backup outlives its day by more than an hour.
constexpr runtime::Duration kRecordingBackupSweepInterval = std::chrono::hours(1);

std::string startupExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace

void AppState::runStartupSequence() {
  runtimeEvents_->startMemoryPressureMonitoring();
  runtimeEvents_->scheduleProcessSnapshotTimer("app_launch", RuntimeEvents::kRestingSnapshotIntervalSeconds);
  speechModel_->scheduleBackgroundModelWarmup("pre-onboarding", runtime::Duration::zero());
  speechModel_->startVADWarmupIfNeeded("pre-onboarding");
  speechModel_->prepareVocabularyModelIfNeeded("launch");
  formatting_->startManagedLocalLaunchTask();
  permissions_->refreshPermissions();
  if (defaults().boolean(settings_keys::kHasCompletedOnboarding, false)) {
    bootstrap();
    if (onboarding_->screenContextSetupReturnPending.get()) {
      onboarding_->showSetupWindow();
    } else if (onboarding_->shouldShowQuickStart()) {
      onboarding_->showQuickStartWindow();
    }
  } else {
    onboarding_->showOnboardingWindow();
  }
}

void AppState::bootstrap() {
  // Starting at login is the user's answer in the last onboarding step, never taken for granted.
  if (!defaults().boolean(kHasSetInitialLoginItem, false)) defaults().setBool(kHasSetInitialLoginItem, true);
  permissions_->refreshPermissions();
  log_.info("app.bootstrap.start", "Bootstrap started", "app", bootstrapDiagnosticsMetadata());
  if (!shortcuts_->hotkeyActive()) shortcuts_->startHotkeyListener();
  if (permissions_->isAccessibilityGranted.get() || shortcuts_->hotkeyActive()) {
    log_.info("permission.accessibility.granted", "Accessibility already granted", "permission");
  } else {
    captureSession().settleReadiness(State::awaitingAccessibility);
    log_.info("permission.accessibility.missing_bootstrap",
              "Accessibility not granted; waiting for manual restore", "permission");
  }
  permissions_->startPermissionRevocationPolling();
  permissions_->checkMicrophonePermission(false);
  // The microphone list is shown at once rather than after the first heartbeat.
  track(runtime::spawnWeak(main_, weak_from_this(), [](AppState& self) -> runtime::Task<> {
    auto refreshing = self.audioInput().refreshInputDevicesAsync();
    co_await refreshing;
  }));
  if (!std::holds_alternative<ModelWarmupStatus::Ready>(speechModel_->modelWarmupStatus.get().value))
    speechModel_->scheduleBackgroundModelWarmup("bootstrap", std::chrono::seconds(1));
  // Raw voice of failed dictations is kept for a day at most, also while the app runs for days.
  recordingBackups_->sweepRecordingBackups();
  recordingBackups_->scheduleRecordingBackupSweep(kRecordingBackupSweepInterval);
  pillPresenter_->createPillWindow();
  pillPresenter_->updatePillWindowVisibility();
  runtimeEvents_->installSystemObservers();
  audioInput_->installAudioDeviceListeners();
  runtimeEvents_->startReadinessHeartbeat();
}

foundation::DiagnosticLog::Metadata AppState::bootstrapDiagnosticsMetadata() const {
  const auto version = foundation::DiagnosticLog::appVersionString();
  return {
      {"appVersion", version.version},
      {"build", version.build},
      {"bundleId", version.bundleIdentifier},
      {"bundlePath", startupExecutablePath()},
      {"osVersion", foundation::DiagnosticLog::osVersionString()},
      {"hardwareModel", foundation::DiagnosticLog::hardwareModel()},
      {"micStatus", std::string(audio::microphoneAuthorizationName(permissions_->microphoneAuthorization()))},
      {"accessibilityStatus", permissions_->isProcessTrusted() ? "trusted" : "notTrusted"},
      {"screenContextStatus",
       std::string(screenContextDiagnosticName(onboarding_->screenContextAccessStatus.get()))},
  };
}

void AppState::restartApp() {
  log_.info("app.restart_requested", "Restarting Tavrin from recovery UI", "app");
  if (!application_) return;
  try {
    application_->relaunch();
  } catch (const std::exception& failure) {
    statusLines_.setErrorMessage(std::string("Couldn't relaunch automatically: ") + failure.what() +
                                 ". Quit and reopen Tavrin.");
  }
}

}  // namespace tavrin::app
