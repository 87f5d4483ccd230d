// A way out of a broken state the user takes by hand: resuming the shortcuts after a
// protective pause (the diagnostics export is Diagnostics'). Main executor; neither throws.
#include "app/AppState.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/shortcuts/Shortcuts.h"
#include "runtime/Spawn.h"

namespace tavrin::app {

void AppState::autoResumeHotkeysIfAllowed() {
  const auto pressure = runtimeEvents_->memoryPressureLevel.get();
  if (pressure != foundation::SystemPressureMonitor::Level::normal) {
    // Resuming under memory pressure risks the stall that paused the shortcuts; the listener
    // counts healthy pings again and asks later.
    shortcuts_->hotkeyManager().deferAutoResume();
    logInfo("hotkey.protective_state.auto_resume_deferred", "Automatic shortcut resume deferred", "hotkey",
            {{"memoryPressureLevel", std::string(foundation::SystemPressureMonitor::rawValue(pressure))}});
    return;
  }
  resumeHotkeysAfterProtectivePause(true);
}

void AppState::resumeHotkeysAfterProtectivePause(bool automatic) {
  using Result = shortcuts::HotkeyManager::TapRecoveryResult;
  const auto dismissPausedCard = [this] {
    if (const auto card = pillPresenter_->pillErrorState().get();
        card && card->kind == PillErrorState::Kind::hotkeysPaused)
      pillPresenter_->dismissPillError();
  };
  switch (shortcuts_->hotkeyManager().resumeAfterProtectivePause(automatic)) {
    case Result::alreadyEnabled:
    case Result::reEnabled:
      hotkeyProtectionState = std::nullopt;
      dismissPausedCard();
      hotkeyActive = true;
      pillPresenter_->setPillFeedback(TransientPillState::Simple::hotkeysRestored,
                                      TransientPillState::kHotkeysRestored);
      logInfo("hotkey.protective_state.resumed", "Hotkeys resumed after protective pause", "hotkey",
              {{"trigger", automatic ? "automatic" : "manual"}});
      break;
    case Result::suppressed:
      if (const auto protection = hotkeyProtectionState.get(); protection && protection->requiresRestart)
        pillPresenter_->presentPillError(pill_errors::hotkeysNeedRestart());
      break;
    case Result::tapMissing:
      hotkeyProtectionState = std::nullopt;
      dismissPausedCard();
      startHotkeyListener();
      if (hotkeyActive) {
        pillPresenter_->setPillFeedback(TransientPillState::Simple::hotkeysRestored,
                                        TransientPillState::kHotkeysRestored);
      } else {
        // The listener cannot be made again: only a restart helps now.
        shortcuts_->hotkeyManager().resetKeyStateUnderLock();
        const auto info =
            shortcuts_->hotkeyManager().enterProtectiveDisable("tap_reinstall_failed", true, false);
        enterHotkeyProtectiveState(info, automatic ? "resume_automatic" : "resume_manual");
      }
      break;
  }
  refreshReadinessState();
}

}  // namespace tavrin::app
