// Ways out of a broken state the user takes by hand: resuming the shortcuts after a
// protective pause and exporting the diagnostics bundle. Main executor; neither throws.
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

void AppState::exportDiagnostics() {
  if (diagnosticsExportInProgress.get()) return;
  diagnosticsExportInProgress = true;
  // The app's facts are taken here; the copying of logs and the zipping run in the
  // background, as they can take long with large logs.
  track(runtime::spawnWeak(main_, weak_from_this(),
                           [diagnostics = appStateDiagnostics(),
                            options = diagnosticsExportOptions_](AppState& self) -> runtime::Task<> {
                             std::optional<std::filesystem::path> zipFile;
                             std::exception_ptr failure;
                             co_await runtime::switchTo(self.background_);
                             try {
                               zipFile = foundation::DiagnosticsExporter::exportDiagnostics(
                                   diagnostics, self.diagnosticLog(), options);
                             } catch (...) {
                               failure = std::current_exception();
                             }
                             co_await runtime::switchTo(self.main_);
                             self.diagnosticsExportInProgress = false;
                             if (zipFile && self.windows_) self.windows_->revealFile(*zipFile);
                             // The exporter has logged a failure itself.
                             if (failure)
                               self.errorMessage = "Failed to export: " + failureDescription(failure);
                           }));
}

}  // namespace tavrin::app
