// What the shortcuts read and tell of the app state (AppStateShortcutsNeighbours): the session's
// answers to the key listener's reports go to the capture session's handlers. Main executor only.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/events/RuntimeEvents.h"
#include "app/session/CaptureSession.h"
#include "app/session/ShortcutPress.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/shortcuts/ShortcutsNeighbours.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {

bool AppStateShortcutsNeighbours::isAskShortcutWanted() const {
  return state_.ask().commandModeEnabled().get() && !state_.ask().askShortcutOffForMissingAccountService();
}

bool AppStateShortcutsNeighbours::isAnswerShown() const {
  return state_.ask().assistantTurnAnswerState().get().has_value();
}

bool AppStateShortcutsNeighbours::isToggleRecording() const {
  return state_.captureSession().state().get() == State::recording &&
         state_.captureSession().recordingMode() == RecordingMode::toggle;
}

void AppStateShortcutsNeighbours::onHotkeyDown(shortcuts::HotkeyAction action, bool promotionHeld) {
  state_.shortcutPress().handleHotkeyAction(action, promotionHeld, false);
}

void AppStateShortcutsNeighbours::onHotkeyUp(shortcuts::HotkeyAction action) {
  state_.shortcutPress().handleHotkeyRelease(action);
}

void AppStateShortcutsNeighbours::onHotkeyCancelled(shortcuts::HotkeyAction action) {
  state_.shortcutPress().handleHotkeyCancel(action);
}

void AppStateShortcutsNeighbours::onHotkeyTapped(shortcuts::HotkeyAction action) {
  state_.shortcutPress().handleHotkeyTap(action);
}

void AppStateShortcutsNeighbours::onPromotionKeyDown(shortcuts::HotkeyAction action) {
  state_.shortcutPress().handlePromotionKeyDown(action);
}

void AppStateShortcutsNeighbours::onPromoteToCommand() { state_.shortcutPress().handlePromoteToCommand(); }

void AppStateShortcutsNeighbours::onReviewKey(ReviewKey key) {
  state_.shortcutPress().handleReviewKey(key, ReviewKeySource::shortcutListener);
}

void AppStateShortcutsNeighbours::onTapTimeoutRecovery(shortcuts::HotkeyAction action) {
  state_.shortcutPress().handleTapTimeoutRecovery(action);
}

void AppStateShortcutsNeighbours::onStallWatchdogRecovery() { state_.shortcutPress().handleStallWatchdogRecovery(); }

bool AppStateShortcutsNeighbours::isSessionReady() const {
  return state_.captureSession().state().get() == State::ready;
}

void AppStateShortcutsNeighbours::confirmInputAccessGranted() {
  auto& granted = state_.permissions().isAccessibilityGranted;
  if (!granted.get()) granted = true;
}

foundation::SystemPressureMonitor::Level AppStateShortcutsNeighbours::memoryPressureLevel() const {
  return state_.runtimeEvents().memoryPressureLevel.get();
}

void AppStateShortcutsNeighbours::captureProcessSnapshot(std::string_view reason) {
  state_.runtimeEvents().captureProcessSnapshot(reason);
}

void AppStateShortcutsNeighbours::refreshReadinessState() { state_.refreshReadinessState(); }

}  // namespace tavrin::app
