// The key listener: its probe, start, stop and re-arm, and its reports. Each report arrives on
// the listener's thread, is posted to the main executor and there, while the shortcuts live,
// goes to the session's handler or to the protective pause.
#include "app/session/ReviewKeyGate.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/shortcuts/ShortcutsNeighbours.h"

namespace tavrin::app {

namespace {

using shortcuts::HotkeyAction;

// Posts to the main executor for the shortcuts while they live.
template <class Handler>
auto postToMainForHotkeyListener(runtime::RunLoop& main, std::weak_ptr<Shortcuts> weak, Handler handler) {
  return [&main, weak, handler](auto... arguments) {
    main.post([weak, handler, arguments...] {
      if (auto self = weak.lock()) handler(*self, arguments...);
    });
  };
}

}  // namespace

bool Shortcuts::canCreateHotkeyEventTap() const {
  return shortcuts::HotkeyManager::canCreateEventTap(tapFactory_);
}

void Shortcuts::startHotkeyListener() {
  installHotkeyHandlers();
  const auto promotion = promotionBinding.get();
  if (promotion.kind.isModifierOnly()) hotkeyManager_->setPromotionKeyCode(promotion.kind.keyCode());
  hotkeyActive_ = hotkeyManager_->startListening(validateShortcutBindings());
  if (!hotkeyActive_) {
    log_.warning("hotkey.tap.start_failed", "Hotkey listener failed to start", kShortcutsLogCategory);
  } else {
    neighbours_.confirmInputAccessGranted();
  }
  neighbours_.refreshReadinessState();
}

void Shortcuts::stopHotkeyListener() {
  hotkeyManager_->stopListening();
  hotkeyActive_ = false;
}

void Shortcuts::installHotkeyHandlers() {
  const auto post = [this](auto handler) { return postToMainForHotkeyListener(main_, self_, handler); };
  shortcuts::HotkeyManager::Handlers handlers;
  handlers.onHotkeyDown = post([](Shortcuts& self, HotkeyAction action, bool promotionHeld) {
    self.neighbours_.onHotkeyDown(action, promotionHeld);
  });
  handlers.onHotkeyUp =
      post([](Shortcuts& self, HotkeyAction action) { self.neighbours_.onHotkeyUp(action); });
  handlers.onHotkeyCancelled =
      post([](Shortcuts& self, HotkeyAction action) { self.neighbours_.onHotkeyCancelled(action); });
  handlers.onHotkeyTapped =
      post([](Shortcuts& self, HotkeyAction action) { self.neighbours_.onHotkeyTapped(action); });
  handlers.onPromotionKeyDown =
      post([](Shortcuts& self, HotkeyAction action) { self.neighbours_.onPromotionKeyDown(action); });
  handlers.onPromoteToCommand = post([](Shortcuts& self) { self.neighbours_.onPromoteToCommand(); });
  handlers.onEscapePressed = post([](Shortcuts& self) { self.neighbours_.onReviewKey(ReviewKey::escape); });
  handlers.onReviewConfirmPressed =
      post([](Shortcuts& self) { self.neighbours_.onReviewKey(ReviewKey::confirm); });
  handlers.onTapTimeoutRecovery =
      post([](Shortcuts& self, HotkeyAction action) { self.neighbours_.onTapTimeoutRecovery(action); });
  handlers.onStallWatchdogRecovery =
      post([](Shortcuts& self) { self.neighbours_.onStallWatchdogRecovery(); });
  handlers.onTapProtectiveDisable = post([](Shortcuts& self, shortcuts::TapProtectiveDisableInfo info) {
    self.handleTapProtectiveDisable(info);
  });
  handlers.onTapProtectiveAutoResumeReady = post([](Shortcuts& self) { self.autoResumeHotkeysIfAllowed(); });
  hotkeyManager_->setHandlers(std::move(handlers));
}

Shortcuts::TapRecoveryResult Shortcuts::rearmHotkeyTap() {
  const auto result = hotkeyManager_->reenableTapAfterDisable();
  switch (result) {
    case TapRecoveryResult::alreadyEnabled:
    case TapRecoveryResult::reEnabled:
      hotkeyActive_ = true;
      break;
    case TapRecoveryResult::suppressed:
      hotkeyActive_ = false;
      break;
    case TapRecoveryResult::tapMissing:
      startHotkeyListener();
      break;
  }
  neighbours_.refreshReadinessState();
  return result;
}

}  // namespace tavrin::app
