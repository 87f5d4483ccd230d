// The readiness of dictation from the permissions and the speech model. The permissions
// issue adds revocation, polling and the permission notices.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::refreshReadinessState() {
  isAccessibilityGranted = accessibilityTrust_ && accessibilityTrust_->isProcessTrusted();
  micPermissionGranted =
      microphonePermissionProvider_->authorizationStatus() == audio::MicrophoneAuthorization::authorized;
  const auto current = state.get();
  if (current == State::recording || current == State::transcribing) return;
  if (!isAccessibilityGranted.get()) {
    state = State::awaitingAccessibility;
  } else if (!micPermissionGranted.get()) {
    state = State::awaitingMicrophone;
  } else if (std::holds_alternative<ModelWarmupStatus::Ready>(modelWarmupStatus.get().value)) {
    state = State::ready;
  } else if (std::holds_alternative<ModelWarmupStatus::Failed>(modelWarmupStatus.get().value)) {
    state = State::modelLoadFailed;
  } else {
    state = State::loading;
  }
}

void AppState::startHotkeyListener() {
  hotkeyActive = hotkeyManager_->startListening(validateShortcutBindings());
  if (!hotkeyActive)
    logWarning("hotkey.tap.start_failed", "Hotkey listener failed to start", "hotkey");
  refreshReadinessState();
}

}  // namespace tavrin::app
