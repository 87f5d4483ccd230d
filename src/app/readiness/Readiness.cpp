// Accessibility and the microphone: the permission refresh, the microphone check and its
// poll, the revocation poll, the readiness state and the start of the hotkey listener. On
// this desktop nothing is granted by hand: what the session offers decides, and a request
// is the same check.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"

namespace tavrin::app {
namespace {

constexpr double kMicrophonePollIntervalSeconds = 2.0;

bool readinessOnboardingComplete(const foundation::UserDefaults& defaults) {
  return defaults.boolean(settings_keys::kHasCompletedOnboarding, false);
}

}  // namespace

void AppState::refreshPermissions() {
  const bool accessibility = (accessibilityTrust_ && accessibilityTrust_->isProcessTrusted()) ||
                             hotkeyActive || shortcuts::HotkeyManager::canCreateEventTap(hotkeyTapFactory_);
  const bool microphone =
      microphonePermissionProvider_->authorizationStatus() == audio::MicrophoneAuthorization::authorized;
  updatePermissionFlags(accessibility, microphone);
  refreshScreenContextAccessStatus();
}

std::string AppState::accessibilityRefusalReason() const {
  if (isAccessibilityGranted.get() || !accessibilityTrust_) return {};
  return accessibilityTrust_->refusalReason();
}

bool AppState::updatePermissionFlags(bool accessibility, bool microphone) {
  bool changed = false;
  if (isAccessibilityGranted.get() != accessibility) {
    isAccessibilityGranted = accessibility;
    changed = true;
  }
  if (micPermissionGranted.get() != microphone) {
    micPermissionGranted = microphone;
    changed = true;
  }
  return changed;
}

void AppState::checkMicrophonePermission(bool prompt) {
  const auto status = microphonePermissionProvider_->authorizationStatus();
  logInfo("permission.microphone.status", "Microphone permission status checked", "permission",
          {{"status", std::string(audio::microphoneAuthorizationName(status))}});
  switch (status) {
    case audio::MicrophoneAuthorization::restricted:
    case audio::MicrophoneAuthorization::denied:
      micPermissionGranted = false;
      errorMessage = std::string(kMicrophoneRequiredMessage);
      startMicrophonePermissionPolling();
      refreshReadinessState();
      return;
    case audio::MicrophoneAuthorization::notDetermined:
      // The sound server never asks the user, so a prompt is the same check: nothing to wait for.
      (void)prompt;
      stopMicrophonePermissionPolling();
      micPermissionGranted = false;
      errorMessage = std::nullopt;
      refreshReadinessState();
      logInfo("permission.microphone.not_determined_no_prompt",
              "Microphone permission is not determined; waiting for explicit user action", "permission");
      return;
    case audio::MicrophoneAuthorization::authorized:
      stopMicrophonePermissionPolling();
      micPermissionGranted = true;
      errorMessage = std::nullopt;
      refreshReadinessState();
      return;
  }
}

void AppState::startMicrophonePermissionPolling() {
  stopMicrophonePermissionPolling();
  micPermissionTimer_ =
      main_.scheduleRepeating(std::chrono::duration_cast<runtime::Duration>(
                                  std::chrono::duration<double>(kMicrophonePollIntervalSeconds)),
                              [weak = weak_from_this()](runtime::Timer& timer) {
                                auto self = weak.lock();
                                if (!self) {
                                  timer.invalidate();
                                  return;
                                }
                                if (self->microphonePermissionProvider_->authorizationStatus() !=
                                    audio::MicrophoneAuthorization::authorized)
                                  return;
                                timer.invalidate();
                                self->stopMicrophonePermissionPolling();
                                self->micPermissionGranted = true;
                                self->errorMessage = std::nullopt;
                                self->refreshReadinessState();
                                self->logInfo("permission.microphone.granted_later",
                                              "Microphone permission granted while polling", "permission");
                              });
}

void AppState::stopMicrophonePermissionPolling() {
  if (micPermissionTimer_) micPermissionTimer_->invalidate();
  micPermissionTimer_.reset();
}

bool AppState::openSystemSettingsURL(const std::string& url, std::string_view eventCode) {
  if (url.empty()) return false;
  if (systemSettings_ && systemSettings_->openURL(url)) {
    logInfo(eventCode, "Opened desktop settings page", "permission", {{"url", url}});
    return true;
  }
  log(foundation::DiagnosticLog::Level::error, std::string(eventCode) + ".failed",
      "Failed to open desktop settings page", "permission", {{"url", url}});
  return false;
}

void AppState::checkPermissionRevocation() {
  if (!readinessOnboardingComplete(defaults())) return;
  const bool hadAccessibility = isAccessibilityGranted.get();
  const bool hadMicrophone = micPermissionGranted.get();
  refreshPermissions();
  const bool accessibilityLost = hadAccessibility && !isAccessibilityGranted.get();
  const bool microphoneLost = hadMicrophone && !micPermissionGranted.get();
  if (accessibilityLost || microphoneLost)
    cancelCaptureForRevokedPermission(accessibilityLost, microphoneLost);
  if (accessibilityLost) {
    shortcuts_->hotkeyManager().stopListening();
    hotkeyActive = false;
    logWarning("permission.accessibility.revoked_mid_session",
               "X11 input access lost during active session; showing pill warning", "permission");
  }
  if (microphoneLost)
    logWarning("permission.microphone.revoked_mid_session",
               "Microphone permission revoked during active session; showing pill warning", "permission");
  if (!hadAccessibility && isAccessibilityGranted.get() && !hotkeyActive) startHotkeyListener();
  if (!hadMicrophone && micPermissionGranted.get()) {
    stopMicrophonePermissionPolling();
    errorMessage = std::nullopt;
    logInfo("permission.microphone.recovered_mid_session",
            "Microphone permission restored during active session", "permission");
  }
  refreshReadinessState();
}

void AppState::cancelCaptureForRevokedPermission(bool accessibilityLost, bool microphoneLost) {
  if (captureSession().state.get() != State::recording) return;
  const auto attempt = captureSession().recordingAttemptID;
  captureSession().stopLevelMonitoring();
  const auto samples = recorder_->stopRecording();
  if (attempt) audioInput_->endSystemOutputMuting(*attempt, "permission_revoked");
  clearWarmEngineRoute();
  captureSession().setRecordingMode(RecordingMode::none);
  const char* reason = accessibilityLost && microphoneLost ? "accessibility_and_microphone"
                       : accessibilityLost                 ? "accessibility"
                                                           : "microphone";
  logWarning("recording.cancelled_permission_revoked",
             "Cancelled active capture due to permission revocation", "app",
             {{"reason", reason}, {"capturedSamples", std::to_string(samples.size())}});
}

void AppState::refreshReadinessState() {
  const auto current = captureSession().state.get();
  const bool busy = current == State::recording || current == State::transcribing;
  const bool paused = hotkeyProtectionState.get().has_value();
  const bool bothGranted = isAccessibilityGranted.get() && micPermissionGranted.get();
  const bool listening = hotkeyActive || paused;
  if (!(busy && bothGranted && listening)) {
    const State next = bothGranted && listening      ? State::ready
                       : !micPermissionGranted.get() ? State::awaitingMicrophone
                                                     : State::awaitingAccessibility;
    if (next != current) {
      captureSession().state = next;
      if (next == State::ready)
        logInfo("app.ready",
                "Ready \u2014 press " +
                    shortcuts::ShortcutBinding::displayText(shortcuts_->shortcutBinding.get()) + " to record",
                "app");
    }
  }
  if (!readinessOnboardingComplete(defaults())) return;
  pillPresenter_->refreshPermissionWarning();
}

void AppState::startHotkeyListener() {
  installHotkeyHandlers();
  const auto promotion = shortcuts_->promotionBinding.get();
  if (promotion.kind.isModifierOnly())
    shortcuts_->hotkeyManager().setPromotionKeyCode(promotion.kind.keyCode());
  hotkeyActive = shortcuts_->hotkeyManager().startListening(shortcuts_->validateShortcutBindings());
  if (!hotkeyActive) {
    logWarning("hotkey.tap.start_failed", "Hotkey listener failed to start", "hotkey");
  } else if (!isAccessibilityGranted.get()) {
    isAccessibilityGranted = true;
  }
  refreshReadinessState();
}

}  // namespace tavrin::app
