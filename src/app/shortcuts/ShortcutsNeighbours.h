#pragma once
// What the shortcuts ask of the concerns around them: whether Ask wants its shortcut, what the
// context flags of the key listener follow (the answer card and a toggle recording), the
// session's answers to the listener's reports, and what the listener's start and its protective
// pause read and tell (the session's state, the input access, memory pressure, the process
// snapshot and readiness). The app state implements it by forwarding to what it owns; tests
// may script it (AppStateShortcutsNeighbours is the app state's). Main executor only.

#include <string_view>

#include "app/session/ReviewKeyGate.h"
#include "foundation/SystemPressureMonitor.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::app {

class ShortcutsNeighbours {
 public:
  virtual ~ShortcutsNeighbours() = default;
  // Ask is on and has what it needs, so its shortcut is installed.
  virtual bool isAskShortcutWanted() const = 0;
  // An Ask answer card is on screen.
  virtual bool isAnswerShown() const = 0;
  // A hands-free (toggle) recording runs.
  virtual bool isToggleRecording() const = 0;

  // ---- The session's answers to the key listener's reports.
  virtual void onHotkeyDown(shortcuts::HotkeyAction action, bool promotionHeld) = 0;
  virtual void onHotkeyUp(shortcuts::HotkeyAction action) = 0;
  // The press did not count after all (another key came while it was held).
  virtual void onHotkeyCancelled(shortcuts::HotkeyAction action) = 0;
  // A key that counts only once released alone went down and up alone.
  virtual void onHotkeyTapped(shortcuts::HotkeyAction action) = 0;
  virtual void onPromotionKeyDown(shortcuts::HotkeyAction action) = 0;
  virtual void onPromoteToCommand() = 0;
  // Return or Escape seen by the listener while a card is shown.
  virtual void onReviewKey(ReviewKey key) = 0;
  virtual void onTapTimeoutRecovery(shortcuts::HotkeyAction action) = 0;
  virtual void onStallWatchdogRecovery() = 0;

  // ---- What the listener's start and the protective pause read and tell.
  // The recording session's state is ready.
  virtual bool isSessionReady() const = 0;
  // A listener that started proves the X11 input access.
  virtual void confirmInputAccessGranted() = 0;
  virtual foundation::SystemPressureMonitor::Level memoryPressureLevel() const = 0;
  virtual void captureProcessSnapshot(std::string_view reason) = 0;
  virtual void refreshReadinessState() = 0;
};

class AppState;

// The app state's own concerns, read through the app state.
class AppStateShortcutsNeighbours final : public ShortcutsNeighbours {
 public:
  explicit AppStateShortcutsNeighbours(AppState& state) : state_(state) {}
  bool isAskShortcutWanted() const override;
  bool isAnswerShown() const override;
  bool isToggleRecording() const override;
  void onHotkeyDown(shortcuts::HotkeyAction action, bool promotionHeld) override;
  void onHotkeyUp(shortcuts::HotkeyAction action) override;
  void onHotkeyCancelled(shortcuts::HotkeyAction action) override;
  void onHotkeyTapped(shortcuts::HotkeyAction action) override;
  void onPromotionKeyDown(shortcuts::HotkeyAction action) override;
  void onPromoteToCommand() override;
  void onReviewKey(ReviewKey key) override;
  void onTapTimeoutRecovery(shortcuts::HotkeyAction action) override;
  void onStallWatchdogRecovery() override;
  bool isSessionReady() const override;
  void confirmInputAccessGranted() override;
  foundation::SystemPressureMonitor::Level memoryPressureLevel() const override;
  void captureProcessSnapshot(std::string_view reason) override;
  void refreshReadinessState() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
