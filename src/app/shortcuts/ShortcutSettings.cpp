// The app state's side of the user's shortcuts: switching Ask and its shortcut, the Ask
// shortcut turned off without an account service, and what the shortcuts read of the app
// state (AppStateShortcutsNeighbours). Main executor only.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/shortcuts/ShortcutsNeighbours.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kHotkeyCategory = "hotkey";

}  // namespace

bool AppState::askShortcutOffForMissingAccountService() const {
  return !account().tavrinAppConfig() &&
         defaults().boolean(settings_keys::kAskAccountServiceExplained, false);
}

void AppState::explainAskNeedsAccountService() {
  askAccountServiceExplanationOwed = false;
  if (askShortcutOffForMissingAccountService()) return;
  defaults().setBool(settings_keys::kAskAccountServiceExplained, true);
  // Nothing on the card needs a key, and the user may be typing on: the keyboard stays put.
  pillPresenter_->presentPillError(pillErrorForMissingAccountService(), false);
  // Off from now on, so the key (Right Alt, AltGr on many layouts) types its characters again.
  shortcuts_->installShortcutBindings();
  logWarning("command.account_service_missing",
             "Ask needs an account service; its shortcut is off until one is set", kHotkeyCategory);
}

void AppState::setAskEnabled(bool enabled) {
  if (ask().commandModeEnabled.get() == enabled) return;
  ask().commandModeEnabled = enabled;
  defaults().setBool(settings_keys::kCommandModeEnabled, enabled);
  shortcuts_->installShortcutBindings();
  if (!enabled) endAskCaptureOnDisable();
  if (enabled)
    logInfo("command_mode.enabled", "Ask enabled", kHotkeyCategory);
  else
    logInfo("command_mode.disabled", "Ask disabled", kHotkeyCategory);
}

void AppState::endAskCaptureOnDisable() {
  const bool askCapture = captureSession().activeCaptureIntent
                              ? captureSession().activeCaptureIntent->isCommandMode
                              : captureSession().isCommandModeRecording;
  if (!askCapture) return;
  if (captureSession().state.get() == State::recording) {
    dismissPillErrorOrCancel();
    return;
  }
  if (captureSession().state.get() != State::transcribing) return;
  // The running pipeline's result is dropped when it arrives, so no Ask hand-off follows.
  ++captureSession().captureEpoch;
  cancelTranscriptionWatchdog();
  schedulePostCaptureIdleTimers();
  captureSession().state = State::ready;
  captureSession().setRecordingMode(RecordingMode::none);
  captureSession().resetCaptureState(false, true);
  pillPresenter_->publishTransientFeedback(std::nullopt);
  captureSession().silenceWarningShownAt.reset();
  // The loading card and follow-up state of the dropped turn go too: left, they would keep
  // the Ask key from answering once Ask is on again.
  ask().clearProvisionalAskLoading();
}

bool AppStateShortcutsNeighbours::isAskShortcutWanted() const {
  return state_.ask().commandModeEnabled.get() && !state_.askShortcutOffForMissingAccountService();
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
