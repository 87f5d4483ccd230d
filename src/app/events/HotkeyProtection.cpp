// A protective pause of the global shortcuts: what the pill says, what is logged, and the
// readiness that now sees the shortcuts inactive.
#include "app/AppState.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {

void AppState::enterHotkeyProtectiveState(const shortcuts::TapProtectiveDisableInfo& info,
                                          std::string_view source) {
  hotkeyProtectionState = HotkeyProtectionState{info.reason, info.occurredAt, info.recentDisableCount,
                                                info.requiresRestart, info.autoResumeDelay};
  hotkeyActive = false;
  if (info.requiresRestart) {
    pillPresenter_->presentPillError(pill_errors::hotkeysNeedRestart());
  } else if (captureSession().state.get() == State::ready) {
    pillPresenter_->setPillFeedback(TransientPillState::Simple::hotkeysRecovering,
                                    TransientPillState::kHotkeysRecovering);
  }
  runtimeEvents_->captureProcessSnapshot("hotkey_protective_disabled");
  logWarning(
      "hotkey.protective_state.entered", "Hotkeys paused to protect system input", "hotkey",
      {{"source", std::string(source)},
       {"reason", info.reason},
       {"recentDisableCount", std::to_string(info.recentDisableCount)},
       {"requiresRestart", info.requiresRestart ? "true" : "false"},
       {"autoResumeDelaySeconds",
        info.autoResumeDelay ? std::to_string(static_cast<std::int64_t>(*info.autoResumeDelay)) : "none"}});
  refreshReadinessState();
}

}  // namespace tavrin::app
