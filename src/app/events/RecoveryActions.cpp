// Ways out of a broken state the user takes by hand: resuming the shortcuts after a
// protective pause and exporting the diagnostics bundle. Main executor; neither throws.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::autoResumeHotkeysIfAllowed() {
  const auto pressure = memoryPressureLevel.get();
  if (pressure != foundation::SystemPressureMonitor::Level::normal) {
    // Resuming under memory pressure risks the stall that paused the shortcuts; the listener
    // counts healthy pings again and asks later.
    hotkeyManager_->deferAutoResume();
    logInfo("hotkey.protective_state.auto_resume_deferred", "Automatic shortcut resume deferred", "hotkey",
            {{"memoryPressureLevel", std::string(foundation::SystemPressureMonitor::rawValue(pressure))}});
    return;
  }
  resumeHotkeysAfterProtectivePause(true);
}

void AppState::resumeHotkeysAfterProtectivePause(bool automatic) {
  using Result = shortcuts::HotkeyManager::TapRecoveryResult;
  const auto dismissPausedCard = [this] {
    if (const auto card = pillErrorState.get(); card && card->kind == PillErrorState::Kind::hotkeysPaused)
      dismissPillError();
  };
  switch (hotkeyManager_->resumeAfterProtectivePause(automatic)) {
    case Result::alreadyEnabled:
    case Result::reEnabled:
      hotkeyProtectionState = std::nullopt;
      dismissPausedCard();
      hotkeyActive = true;
      setPillFeedback(TransientPillState::Simple::hotkeysRestored, TransientPillState::kHotkeysRestored);
      logInfo("hotkey.protective_state.resumed", "Hotkeys resumed after protective pause", "hotkey",
              {{"trigger", automatic ? "automatic" : "manual"}});
      break;
    case Result::suppressed:
      if (const auto protection = hotkeyProtectionState.get(); protection && protection->requiresRestart)
        presentPillError(pill_errors::hotkeysNeedRestart());
      break;
    case Result::tapMissing:
      hotkeyProtectionState = std::nullopt;
      dismissPausedCard();
      startHotkeyListener();
      if (hotkeyActive) {
        setPillFeedback(TransientPillState::Simple::hotkeysRestored, TransientPillState::kHotkeysRestored);
      } else {
        // The listener cannot be made again: only a restart helps now.
        hotkeyManager_->resetKeyStateUnderLock();
        const auto info = hotkeyManager_->enterProtectiveDisable("tap_reinstall_failed", true, false);
        enterHotkeyProtectiveState(info, automatic ? "resume_automatic" : "resume_manual");
      }
      break;
  }
  refreshReadinessState();
}

void AppState::exportDiagnostics() {
  try {
    const auto zipFile = foundation::DiagnosticsExporter::exportDiagnostics(
        appStateDiagnostics(), diagnosticLog(), diagnosticsExportOptions_);
    if (windows_) windows_->revealFile(zipFile);
  } catch (...) {
    // The exporter has logged the failure itself.
    errorMessage = "Failed to export: " + failureDescription(std::current_exception());
  }
}

}  // namespace tavrin::app
