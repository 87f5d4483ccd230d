// What the app state lends the permissions: its key listener, the screen-context status,
// the error message, the readiness state and the cancel of a recording.
#include "app/AppState.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Onboarding.h"
#include "app/startup/PermissionsNeighbours.h"

namespace tavrin::app {

bool AppStatePermissionsNeighbours::isKeyListenerActive() const { return state_.shortcuts().hotkeyActive(); }

bool AppStatePermissionsNeighbours::canStartKeyListener() const {
  return state_.shortcuts().canCreateHotkeyEventTap();
}

void AppStatePermissionsNeighbours::startKeyListener() { state_.shortcuts().startHotkeyListener(); }

void AppStatePermissionsNeighbours::stopKeyListener() { state_.shortcuts().stopHotkeyListener(); }

void AppStatePermissionsNeighbours::refreshScreenContextAccessStatus() {
  state_.onboarding().refreshScreenContextAccessStatus();
}

void AppStatePermissionsNeighbours::setErrorMessage(std::optional<std::string> message) {
  state_.statusLines().setErrorMessage(std::move(message));
}

void AppStatePermissionsNeighbours::refreshReadinessState() { state_.refreshReadinessState(); }

void AppStatePermissionsNeighbours::cancelCaptureForRevokedPermission(bool accessibilityLost,
                                                                      bool microphoneLost) {
  state_.cancelCaptureForRevokedPermission(accessibilityLost, microphoneLost);
}

}  // namespace tavrin::app
