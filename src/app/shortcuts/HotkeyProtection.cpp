// A protective pause of the global shortcuts: what the pill says, what is logged, and the
// readiness that now sees the shortcuts inactive; and the way out of it, by hand from the
// dashboard's banner, the settings or the menu, or by itself once the listener judges the
// system healthy. Main executor; neither way out throws.
#include <cstdint>
#include <string>

#include "app/pill/PillPresenter.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/shortcuts/ShortcutsNeighbours.h"

namespace tavrin::app {

void Shortcuts::enterHotkeyProtectiveState(const shortcuts::TapProtectiveDisableInfo& info,
                                           std::string_view source) {
  hotkeyProtectionState = HotkeyProtectionState{info.reason, info.occurredAt, info.recentDisableCount,
                                                info.requiresRestart, info.autoResumeDelay};
  hotkeyActive_ = false;
  if (info.requiresRestart) {
    pill_.presentPillError(pill_errors::hotkeysNeedRestart());
  } else if (neighbours_.isSessionReady()) {
    pill_.setPillFeedback(TransientPillState::Simple::hotkeysRecovering,
                          TransientPillState::kHotkeysRecovering);
  }
  neighbours_.captureProcessSnapshot("hotkey_protective_disabled");
  log_.warning(
      "hotkey.protective_state.entered", "Hotkeys paused to protect system input", kShortcutsLogCategory,
      {{"source", std::string(source)},
       {"reason", info.reason},
       {"recentDisableCount", std::to_string(info.recentDisableCount)},
       {"requiresRestart", info.requiresRestart ? "true" : "false"},
       {"autoResumeDelaySeconds",
        info.autoResumeDelay ? std::to_string(static_cast<std::int64_t>(*info.autoResumeDelay)) : "none"}});
  neighbours_.refreshReadinessState();
}

void Shortcuts::handleTapProtectiveDisable(const shortcuts::TapProtectiveDisableInfo& info) {
  enterHotkeyProtectiveState(info, "event_tap");
}

void Shortcuts::autoResumeHotkeysIfAllowed() {
  const auto pressure = neighbours_.memoryPressureLevel();
  if (pressure != foundation::SystemPressureMonitor::Level::normal) {
    // Resuming under memory pressure risks the stall that paused the shortcuts; the listener
    // counts healthy pings again and asks later.
    hotkeyManager_->deferAutoResume();
    log_.info("hotkey.protective_state.auto_resume_deferred", "Automatic shortcut resume deferred",
              kShortcutsLogCategory,
              {{"memoryPressureLevel", std::string(foundation::SystemPressureMonitor::rawValue(pressure))}});
    return;
  }
  resumeHotkeysAfterProtectivePause(true);
}

void Shortcuts::resumeHotkeysAfterProtectivePause(bool automatic) {
  using Result = shortcuts::HotkeyManager::TapRecoveryResult;
  const auto dismissPausedCard = [this] {
    if (const auto card = pill_.pillErrorState().get();
        card && card->kind == PillErrorState::Kind::hotkeysPaused)
      pill_.dismissPillError();
  };
  switch (hotkeyManager_->resumeAfterProtectivePause(automatic)) {
    case Result::alreadyEnabled:
    case Result::reEnabled:
      hotkeyProtectionState = std::nullopt;
      dismissPausedCard();
      hotkeyActive_ = true;
      pill_.setPillFeedback(TransientPillState::Simple::hotkeysRestored,
                            TransientPillState::kHotkeysRestored);
      log_.info("hotkey.protective_state.resumed", "Hotkeys resumed after protective pause",
                kShortcutsLogCategory, {{"trigger", automatic ? "automatic" : "manual"}});
      break;
    case Result::suppressed:
      if (const auto protection = hotkeyProtectionState.get(); protection && protection->requiresRestart)
        pill_.presentPillError(pill_errors::hotkeysNeedRestart());
      break;
    case Result::tapMissing:
      hotkeyProtectionState = std::nullopt;
      dismissPausedCard();
      startHotkeyListener();
      if (hotkeyActive_) {
        pill_.setPillFeedback(TransientPillState::Simple::hotkeysRestored,
                              TransientPillState::kHotkeysRestored);
      } else {
        // The listener cannot be made again: only a restart helps now.
        hotkeyManager_->resetKeyStateUnderLock();
        const auto info = hotkeyManager_->enterProtectiveDisable("tap_reinstall_failed", true, false);
        enterHotkeyProtectiveState(info, automatic ? "resume_automatic" : "resume_manual");
      }
      break;
  }
  neighbours_.refreshReadinessState();
}

}  // namespace tavrin::app
