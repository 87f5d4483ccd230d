// What the app state adds to the pill presenter: the neighbours it reads and tells (the
// session's state, the permission flags, the Ask surfaces, the listener's key flags).
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {

State AppStatePillNeighbours::sessionState() const { return state_.captureSession().state().get(); }

bool AppStatePillNeighbours::isAccessibilityGranted() const {
  return state_.permissions().isAccessibilityGranted.get();
}

bool AppStatePillNeighbours::isMicrophoneGranted() const {
  return state_.permissions().micPermissionGranted.get();
}

bool AppStatePillNeighbours::isAnswerShown() const {
  return state_.ask().assistantTurnAnswerState().get().has_value();
}

bool AppStatePillNeighbours::isAskSurfaceOpen() const {
  return state_.ask().assistantTurnAnswerState().get() || state_.ask().assistantTurnFollowUpState().get() ||
         state_.ask().provisionalAskLoadingSessionID();
}

void AppStatePillNeighbours::closeAskSurfaces() { state_.ask().closeAskSurfaces(); }

void AppStatePillNeighbours::clearAskSession() { state_.ask().clearAskSession(); }

void AppStatePillNeighbours::updateHotkeyContextFlags() { state_.shortcuts().updateHotkeyContextFlags(); }

}  // namespace tavrin::app
