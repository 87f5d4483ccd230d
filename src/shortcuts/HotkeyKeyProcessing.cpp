// Key processing of the hotkey manager: one key event in, a swallow answer and a list of notices
// out. Everything here runs under stateLock_ except the firings of the Fn debounce and of the
// Ask key's hold alone, which take it.

#include <array>
#include <optional>

#include "shortcuts/HotkeyManager.h"
#include "shortcuts/KeyboardLayoutNames.h"

namespace tavrin::shortcuts {

using Level = foundation::DiagnosticLog::Level;

namespace {

constexpr std::array<HotkeyAction, 3> kActionOrder{HotkeyAction::dictate, HotkeyAction::command,
                                                   HotkeyAction::handsFree};

bool isModifierKeyCode(KeyCode keyCode) { return ShortcutBinding::modifierFlag(keyCode).has_value(); }

ModifierFlags requiredFlags(const ShortcutBinding& binding) {
  return binding.kind.modifiersRawValue() & modifierFlags::mask;
}

bool isChord(const ShortcutBinding& binding) {
  return binding.kind.isCombo() && isModifierKeyCode(binding.kind.keyCode());
}

bool isKeyCombination(const ShortcutBinding& binding) { return binding.kind.isCombo() && !isChord(binding); }

// A single-modifier Ask key is Right Alt by default, which is AltGr on many layouts: its press
// must not count when it only shifts the next key to another character.
bool mustBePressedAlone(HotkeyAction action) { return action == HotkeyAction::command; }

// Whether a binding that was just found pressed swallows this event: only a key combination's
// own key-down.
bool swallowsPress(const ShortcutBinding& binding, const KeyEvent& event) {
  return isKeyCombination(binding) && event.type == KeyEventType::keyDown &&
         event.keyCode == binding.kind.keyCode();
}

}  // namespace

HotkeyManager::ProcessResult HotkeyManager::processKeyEvent(const KeyEvent& event, bool reviewActive,
                                                            bool primaryActive, bool toggleActive) {
  ProcessResult result;
  if (isSuspended_) return result;
  auto& notices = result.notices;
  updateHeldModifierKeyCodes(event);
  if (handleAloneKeyEvent(event, notices)) {
    result.swallow = true;
    return result;
  }

  if (event.type == KeyEventType::keyDown) {
    if (event.keyCode == upArrowKeyCode && reviewActive) {
      notices.emplace_back(notice::ReviewSelectionMove{-1});
      return {true, std::move(notices)};
    }
    if (event.keyCode == downArrowKeyCode && reviewActive) {
      notices.emplace_back(notice::ReviewSelectionMove{1});
      return {true, std::move(notices)};
    }
    if ((event.keyCode == returnKeyCode || event.keyCode == keypadEnterKeyCode) &&
        (reviewActive || primaryActive)) {
      notices.emplace_back(notice::ReviewConfirmPressed{});
      return {true, std::move(notices)};
    }
    if (event.keyCode == escapeKeyCode) notices.emplace_back(notice::EscapePressed{});
  }

  auto startFromIdle = [&]() -> bool {
    for (HotkeyAction action : kActionOrder) {
      auto binding = bindings_.find(action);
      if (binding == bindings_.end()) continue;
      activeAction_ = action;
      const bool swallow = handleBindingEvent(binding->second, event, toggleActive, notices);
      if (triggerKeyIsDown_) return swallow;
      activeAction_.reset();
    }
    return false;
  };

  if (!triggerKeyIsDown_) {
    result.swallow = startFromIdle();
    return result;
  }

  const auto active = bindings_.find(*activeAction_);
  const ShortcutBinding* activeBinding = active != bindings_.end() ? &active->second : nullptr;
  const auto handsFree = bindings_.find(HotkeyAction::handsFree);
  const auto command = bindings_.find(HotkeyAction::command);

  if (!promotionActivated_) {
    bool promotionKeyHandled = false;
    if (!comboActive_ && event.type == KeyEventType::flagsChanged && event.keyCode == promotionKeyCode_) {
      const bool activeIsPromotionKey = activeBinding != nullptr && activeBinding->kind.isModifierOnly() &&
                                        activeBinding->kind.keyCode() == promotionKeyCode_;
      if (handsFree == bindings_.end() && !activeIsPromotionKey) {
        auto flag = ShortcutBinding::modifierFlag(promotionKeyCode_);
        if (flag && (event.flags & *flag) != 0) {
          promotionActivated_ = true;
          notices.emplace_back(notice::PromotionKeyDown{*activeAction_});
        }
        promotionKeyHandled = true;
      }
    }
    if (promotionKeyHandled) return result;
    if (activeAction_ == HotkeyAction::dictate && handsFree != bindings_.end() &&
        isBindingPressed(handsFree->second, event)) {
      promotionActivated_ = true;
      notices.emplace_back(notice::HotkeyDown{HotkeyAction::handsFree, false});
      result.swallow = swallowsPress(handsFree->second, event);
      return result;
    }
    if (activeAction_ == HotkeyAction::dictate && command != bindings_.end() &&
        isBindingPressed(command->second, event)) {
      notices.emplace_back(notice::PromoteToCommand{});
      result.swallow = swallowsPress(command->second, event);
      return result;
    }
  }

  if (event.type == KeyEventType::flagsChanged && activeBinding != nullptr &&
      activeBinding->kind.isModifierOnly() && activeBinding->kind.keyCode() == event.keyCode &&
      isOwnKeyPressed(event)) {
    notices.emplace_back(
        notice::DiagnosticLogEntry{Level::warning,
                                   "hotkey.stuck_trigger.reset",
                                   "Force-ending stuck modifier trigger (got press while already down)",
                                   {{"keyCode", std::to_string(event.keyCode)},
                                    {"action", std::string{foundation::wireValue(*activeAction_)}}}});
    releaseActiveTrigger(notices);
    result.swallow = startFromIdle();
    return result;
  }

  if (activeBinding == nullptr) return result;
  result.swallow = handleBindingEvent(*activeBinding, event, toggleActive, notices);
  return result;
}

void HotkeyManager::updateHeldModifierKeyCodes(const KeyEvent& event) {
  if (event.type != KeyEventType::flagsChanged) return;
  auto flag = ShortcutBinding::modifierFlag(event.keyCode);
  if (!flag) return;
  const bool flagSet = (event.flags & *flag) != 0;
  if (activeModifierKeyCodes_.count(event.keyCode) != 0) {
    bool siblingHeld = false;
    for (KeyCode other : activeModifierKeyCodes_) {
      if (other != event.keyCode && ShortcutBinding::modifierFlag(other) == flag) siblingHeld = true;
    }
    if (siblingHeld || !flagSet) activeModifierKeyCodes_.erase(event.keyCode);
  } else if (flagSet) {
    activeModifierKeyCodes_.insert(event.keyCode);
  }
}

// A modifier change of this event's own key is a press only when the held set kept the key: a
// flag that stays set because the same modifier on the other side is held is this key's release.
bool HotkeyManager::isOwnKeyPressed(const KeyEvent& event) const {
  auto flag = ShortcutBinding::modifierFlag(event.keyCode);
  return flag && (event.flags & *flag) != 0 && activeModifierKeyCodes_.count(event.keyCode) != 0;
}

bool HotkeyManager::isModifierKeyDown(KeyCode key, const KeyEvent& event) {
  auto flag = ShortcutBinding::modifierFlag(key);
  if (!flag) return false;
  if (key == event.keyCode) {
    return event.type == KeyEventType::flagsChanged ? isOwnKeyPressed(event) : (event.flags & *flag) != 0;
  }
  if ((event.flags & *flag) == 0) return false;
  if (activeModifierKeyCodes_.count(key) != 0) return true;
  for (KeyCode held : activeModifierKeyCodes_) {
    if (ShortcutBinding::modifierFlag(held) == flag) return false;
  }
  return keyStateTap_ != nullptr && keyStateTap_->isKeyDown(key);
}

bool HotkeyManager::allModifiersDown(const ShortcutBinding& binding, const KeyEvent& event) {
  if (binding.modifierKeyCodes && !binding.modifierKeyCodes->empty()) {
    for (KeyCode key : *binding.modifierKeyCodes) {
      if (!isModifierKeyDown(key, event)) return false;
    }
    return true;
  }
  const ModifierFlags required = requiredFlags(binding);
  return (event.flags & required) == required;
}

bool HotkeyManager::isBindingPressed(const ShortcutBinding& binding, const KeyEvent& event) {
  const KeyCode key = binding.kind.keyCode();
  if (isChord(binding)) {
    return event.type == KeyEventType::flagsChanged && isModifierKeyDown(key, event) &&
           allModifiersDown(binding, event);
  }
  if (binding.kind.isCombo()) {
    return event.type == KeyEventType::keyDown && event.keyCode == key && allModifiersDown(binding, event);
  }
  return event.type == KeyEventType::flagsChanged && event.keyCode == key && isOwnKeyPressed(event);
}

bool HotkeyManager::isAnotherKeyPress(const KeyEvent& event, KeyCode key) const {
  if (event.keyCode == key) return false;
  if (event.type == KeyEventType::keyDown) return true;
  return event.type == KeyEventType::flagsChanged && isModifierKeyCode(event.keyCode) &&
         isOwnKeyPressed(event);
}

// Answers whether the event was used up: the release of a waiting key that was held alone.
bool HotkeyManager::handleAloneKeyEvent(const KeyEvent& event, std::vector<CallbackAction>& notices) {
  if (aloneHold_.pendingAction) {
    if (event.type == KeyEventType::flagsChanged && event.keyCode == aloneHold_.key &&
        !isOwnKeyPressed(event)) {
      // Without a hold timer the key is the layout's AltGr: it is never held down as a
      // trigger, so its owner hears a tap.
      if (!aloneHold_.workItem) {
        notices.emplace_back(notice::HotkeyTapped{*aloneHold_.pendingAction});
        cancelDelayedPress(aloneHold_);
        return true;
      }
      activeAction_ = aloneHold_.pendingAction;
      const bool promotionHeld = aloneHold_.pendingPromotion;
      cancelDelayedPress(aloneHold_);
      startTrigger(false, notices, promotionHeld);
      releaseActiveTrigger(notices);
      return true;
    }
    if (isAnotherKeyPress(event, aloneHold_.key)) cancelDelayedPress(aloneHold_);
    return false;
  }
  if (!triggerKeyIsDown_ || !triggerMustStayAlone_ || !activeAction_) return false;
  const auto binding = bindings_.find(*activeAction_);
  if (binding == bindings_.end() || !isAnotherKeyPress(event, binding->second.kind.keyCode())) return false;
  notices.emplace_back(notice::HotkeyCancelled{*activeAction_});
  triggerMustStayAlone_ = false;
  triggerKeyIsDown_ = false;
  promotionActivated_ = false;
  activeAction_.reset();
  return false;
}

void HotkeyManager::startTrigger(bool combo, std::vector<CallbackAction>& notices, bool promotionHeld) {
  if (!activeAction_) return;
  triggerKeyIsDown_ = true;
  promotionActivated_ = promotionHeld;
  comboActive_ = combo;
  requiredModifiersWereHeld_ = combo;
  notices.emplace_back(notice::HotkeyDown{*activeAction_, promotionHeld});
}

bool HotkeyManager::handleBindingEvent(const ShortcutBinding& binding, const KeyEvent& event,
                                       bool toggleActive, std::vector<CallbackAction>& notices) {
  if (isChord(binding)) return handleChordEvent(binding, event, notices);
  if (binding.kind.isCombo()) return handleComboEvent(binding, event, notices);
  return handleSingleModifierEvent(binding, event, toggleActive, notices);
}

bool HotkeyManager::handleChordEvent(const ShortcutBinding& binding, const KeyEvent& event,
                                     std::vector<CallbackAction>& notices) {
  if (event.type != KeyEventType::flagsChanged) return false;
  const bool pressed = isModifierKeyDown(binding.kind.keyCode(), event) && allModifiersDown(binding, event);
  if (!triggerKeyIsDown_) {
    if (pressed) startTrigger(true, notices);
  } else if (comboActive_) {
    requiredModifiersWereHeld_ = pressed;
    if (!pressed) releaseActiveTrigger(notices);
  }
  return false;
}

bool HotkeyManager::handleComboEvent(const ShortcutBinding& binding, const KeyEvent& event,
                                     std::vector<CallbackAction>& notices) {
  const bool ownKey = event.keyCode == binding.kind.keyCode();
  switch (event.type) {
    case KeyEventType::keyUp:
      if (triggerKeyIsDown_ && comboActive_ && ownKey) {
        releaseActiveTrigger(notices);
        return true;
      }
      return false;
    case KeyEventType::keyDown:
      if (triggerKeyIsDown_) return ownKey;
      if (!ownKey || !allModifiersDown(binding, event)) return false;
      startTrigger(true, notices);
      return true;
    case KeyEventType::flagsChanged:
      if (triggerKeyIsDown_ && comboActive_) {
        const bool held = allModifiersDown(binding, event);
        if (requiredModifiersWereHeld_ && !held) {
          requiredModifiersWereHeld_ = false;
          releaseActiveTrigger(notices);
        } else if (!requiredModifiersWereHeld_ && held) {
          requiredModifiersWereHeld_ = true;
        }
      }
      return false;
  }
  return false;
}

bool HotkeyManager::handleSingleModifierEvent(const ShortcutBinding& binding, const KeyEvent& event,
                                              bool toggleActive, std::vector<CallbackAction>& notices) {
  const KeyCode key = binding.kind.keyCode();
  if (event.type != KeyEventType::flagsChanged || event.keyCode != key) return false;
  if (!isModifierKeyCode(key)) {
    releaseActiveTrigger(notices);
    return true;
  }
  const bool pressed = isOwnKeyPressed(event);
  const bool isFn = key == keyCodes::function;
  if (triggerKeyIsDown_) {
    if (pressed) return true;
    releaseActiveTrigger(notices);
    if (isFn) cancelDelayedPress(fnDebounce_);
    return true;
  }
  if (!pressed) {
    if (isFn) cancelDelayedPress(fnDebounce_);
    return true;
  }
  const bool promotionHeld = key != promotionKeyCode_ && isModifierKeyDown(promotionKeyCode_, event);
  if (activeAction_ && mustBePressedAlone(*activeAction_)) {
    // A user holds AltGr while looking for the character's key, however long that takes, so
    // such a key never counts before its release.
    const auto hold = isLayoutAltGr(key) ? std::nullopt : std::optional{kAloneHold};
    scheduleDelayedPress(&HotkeyManager::aloneHold_, hold, key, promotionHeld);
    return true;
  }
  if (isFn && !toggleActive) {
    scheduleDelayedPress(&HotkeyManager::fnDebounce_, kFnDebounce, key, promotionHeld);
    return true;
  }
  startTrigger(false, notices, promotionHeld);
  return true;
}

void HotkeyManager::scheduleDelayedPress(DelayedPress HotkeyManager::*press,
                                         std::optional<runtime::Duration> delay, KeyCode key,
                                         bool promotionHeld) {
  auto& pending = this->*press;
  cancelDelayedPress(pending);
  pending.pendingAction = activeAction_;
  pending.pendingPromotion = promotionHeld;
  pending.key = key;
  if (!delay) return;
  const std::uint64_t generation = pending.generation;
  pending.workItem = env_.main.postAfter(*delay, [weak = weak_from_this(), press, generation] {
    if (auto self = weak.lock()) self->fireDelayedPress(press, generation);
  });
}

void HotkeyManager::cancelDelayedPress(DelayedPress& press) {
  if (press.workItem) press.workItem->invalidate();
  press.workItem.reset();
  press.pendingAction.reset();
  press.pendingPromotion = false;
  ++press.generation;
}

void HotkeyManager::fireDelayedPress(DelayedPress HotkeyManager::*press, std::uint64_t generation) {
  std::vector<CallbackAction> notices;
  {
    std::lock_guard lock(stateLock_);
    auto& pending = this->*press;
    if (!pending.workItem || generation != pending.generation || !pending.pendingAction) return;
    activeAction_ = pending.pendingAction;
    const bool promotionHeld = pending.pendingPromotion;
    cancelDelayedPress(pending);
    startTrigger(false, notices, promotionHeld);
    // An Ask key held alone until now still must not meet another key before its release.
    triggerMustStayAlone_ = press == &HotkeyManager::aloneHold_;
  }
  deliverCallbackActions(notices);
}

}  // namespace tavrin::shortcuts
