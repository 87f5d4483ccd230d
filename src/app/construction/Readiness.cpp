// The readiness state, which reads the key listener's flags from the shortcuts, and the cancel
// of a recording whose permission was revoked (the permissions themselves: startup/Permissions.h).
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {
namespace {

bool readinessOnboardingComplete(const foundation::UserDefaults& defaults) {
  return defaults.boolean(settings_keys::kHasCompletedOnboarding, false);
}

}  // namespace

void AppState::cancelCaptureForRevokedPermission(bool accessibilityLost, bool microphoneLost) {
  if (captureSession().state().get() != State::recording) return;
  const auto attempt = captureSession().recordingAttemptID();
  captureSession().stopLevelMonitoring();
  const auto samples = recorder_->stopRecording();
  if (attempt) audioInput_->endSystemOutputMuting(*attempt, "permission_revoked");
  audioInput_->clearWarmEngineRoute();
  captureSession().setRecordingMode(RecordingMode::none);
  const char* reason = accessibilityLost && microphoneLost ? "accessibility_and_microphone"
                       : accessibilityLost                 ? "accessibility"
                                                           : "microphone";
  log_.warning("recording.cancelled_permission_revoked",
               "Cancelled active capture due to permission revocation", "app",
               {{"reason", reason}, {"capturedSamples", std::to_string(samples.size())}});
}

void AppState::refreshReadinessState() {
  const auto current = captureSession().state().get();
  const bool busy = current == State::recording || current == State::transcribing;
  const bool paused = shortcuts_->hotkeyProtectionState.get().has_value();
  const bool bothGranted =
      permissions_->isAccessibilityGranted.get() && permissions_->micPermissionGranted.get();
  const bool listening = shortcuts_->hotkeyActive() || paused;
  if (!(busy && bothGranted && listening)) {
    const State next = bothGranted && listening                    ? State::ready
                       : !permissions_->micPermissionGranted.get() ? State::awaitingMicrophone
                                                                   : State::awaitingAccessibility;
    if (next != current) {
      captureSession().settleReadiness(next);
      if (next == State::ready) {
        log_.info("app.ready",
                  "Ready \u2014 press " +
                      shortcuts::ShortcutBinding::displayText(shortcuts_->shortcutBinding.get()) +
                      " to record",
                  "app");
        tellUnreadableHistoryOnce();
      }
    }
  }
  if (!readinessOnboardingComplete(defaults())) return;
  pillPresenter_->refreshPermissionWarning();
}

}  // namespace tavrin::app
