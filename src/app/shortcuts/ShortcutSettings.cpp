// The app state's side of the user's shortcuts: the Ask switch's setter (Ask applies it) and
// what the shortcuts read of the app state (AppStateShortcutsNeighbours). Main executor only.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/shortcuts/ShortcutsNeighbours.h"

namespace tavrin::app {

void AppState::setAskEnabled(bool enabled) {
  if (ask().commandModeEnabled.get() == enabled) return;
  ask().commandModeEnabled = enabled;
  defaults().setBool(settings_keys::kCommandModeEnabled, enabled);
  ask().applyAskEnabled(enabled);
}

bool AppStateShortcutsNeighbours::isAskShortcutWanted() const {
  return state_.ask().commandModeEnabled.get() && !state_.ask().askShortcutOffForMissingAccountService();
}

bool AppStateShortcutsNeighbours::isAnswerShown() const {
  return state_.ask().assistantTurnAnswerState.get().has_value();
}

bool AppStateShortcutsNeighbours::pillHasKeyboard() const { return state_.pillPresenter().pillHasKeyboard(); }

bool AppStateShortcutsNeighbours::shouldActivatePrimaryActionHotkeys() const {
  return state_.pillPresenter().shouldActivatePrimaryActionHotkeys();
}

bool AppStateShortcutsNeighbours::isToggleRecording() const {
  return state_.captureSession().state.get() == State::recording &&
         state_.captureSession().recordingMode == RecordingMode::toggle;
}

}  // namespace tavrin::app
