#include "shortcuts/ShortcutCaptureSession.h"

#include <vector>

namespace tavrin::shortcuts {

namespace {

bool isModifierKey(KeyCode keyCode) { return ShortcutBinding::modifierFlag(keyCode).has_value(); }

std::optional<std::vector<KeyCode>> asList(std::vector<KeyCode> codes) { return codes; }

}  // namespace

ShortcutCaptureSession::ShortcutCaptureSession(runtime::Executor& main,
                                               std::optional<ShortcutBinding> initial,
                                               std::optional<ShortcutBinding> defaultBinding,
                                               ShortcutRecorderBehavior behavior, ConflictEvaluator evaluator)
    : draftBinding(main, initial),
      isRecording(main, false),
      conflictEvaluation(main, initial ? evaluator(*initial) : ShortcutConflictEvaluation::none()),
      livePreviewText(main, std::nullopt),
      behavior(std::move(behavior)),
      defaultBinding(std::move(defaultBinding)),
      conflictEvaluator(std::move(evaluator)) {}

std::shared_ptr<ShortcutCaptureSession> ShortcutCaptureSession::makeDictateSession(
    runtime::Executor& main, std::optional<ShortcutBinding> initial,
    std::optional<ShortcutBinding> defaultBinding, ShortcutRecorderBehavior behavior) {
  return std::make_shared<ShortcutCaptureSession>(main, std::move(initial), std::move(defaultBinding),
                                                  std::move(behavior),
                                                  &ShortcutConflictEvaluation::evaluateBaseRules);
}

std::shared_ptr<ShortcutCaptureSession> ShortcutCaptureSession::makeCommandSession(
    runtime::Executor& main, std::optional<ShortcutBinding> initial,
    std::optional<ShortcutBinding> defaultBinding, ShortcutRecorderBehavior behavior,
    std::function<ShortcutValidationContext()> context) {
  auto evaluator = [context = std::move(context)](const ShortcutBinding& binding) {
    return ShortcutConflictEvaluation::evaluate(binding, ShortcutSlot::command, context());
  };
  return std::make_shared<ShortcutCaptureSession>(main, std::move(initial), std::move(defaultBinding),
                                                  std::move(behavior), std::move(evaluator));
}

std::shared_ptr<ShortcutCaptureSession> ShortcutCaptureSession::makeHandsFreeSession(
    runtime::Executor& main, std::optional<ShortcutBinding> initial,
    std::optional<ShortcutBinding> defaultBinding, ShortcutRecorderBehavior behavior,
    std::function<ShortcutBinding()> pushToTalkBinding) {
  auto evaluator = [pushToTalk = std::move(pushToTalkBinding)](const ShortcutBinding& binding) {
    return ShortcutConflictEvaluation::evaluateCustomHandsFree(binding, pushToTalk());
  };
  return std::make_shared<ShortcutCaptureSession>(main, std::move(initial), std::move(defaultBinding),
                                                  std::move(behavior), std::move(evaluator));
}

void ShortcutCaptureSession::updateDraftBinding(std::optional<ShortcutBinding> binding) {
  draftBinding = binding;
  if (isRecording.get() || !binding) {
    conflictEvaluation = ShortcutConflictEvaluation::none();
  } else {
    conflictEvaluation = conflictEvaluator(*binding);
  }
}

bool ShortcutCaptureSession::reevaluateDraftConflict() {
  auto draft = draftBinding.get();
  if (!draft) return false;
  auto verdict = conflictEvaluator(*draft);
  const bool usable = verdict.severity != ShortcutConflictEvaluation::Severity::blocked;
  conflictEvaluation = std::move(verdict);
  return usable;
}

bool ShortcutCaptureSession::hasConfirmableDraft() const {
  return draftBinding.get().has_value() &&
         conflictEvaluation.get().severity != ShortcutConflictEvaluation::Severity::blocked;
}

void ShortcutCaptureSession::resetHeldModifiers() {
  livePreviewText = std::nullopt;
  heldModifierKeyCode.reset();
  modifierHoldSatisfied = false;
  activeModifierKeyCodes.clear();
}

void ShortcutCaptureSession::cancelCapture() {
  isRecording = false;
  resetHeldModifiers();
  onCaptureCompleted = nullptr;
  if (localMonitor) {
    auto monitor = std::move(*localMonitor);
    localMonitor.reset();
    if (monitor.remove) monitor.remove();
  }
}

void ShortcutCaptureSession::handleMonitoredEvent(const std::weak_ptr<ShortcutCaptureSession>& weakSession,
                                                  const KeyEvent& event) {
  auto session = weakSession.lock();
  if (!session) return;
  if (event.type == KeyEventType::keyDown) session->handleKeyDown(event);
  if (event.type == KeyEventType::flagsChanged) session->handleFlagsChanged(event);
}

void ShortcutCaptureSession::handleKeyDown(const KeyEvent& event) {
  if (!isRecording.get()) return;
  const ModifierFlags relevant = event.flags & modifierFlags::mask;
  if (relevant == 0 || isModifierKey(event.keyCode)) return;
  updateLivePreview(event.flags, event.keyCode);
  auto sides = ShortcutBinding::sidedModifierKeyCodes(relevant, asList(heldKeysExcept(std::nullopt)));
  updateDraftBinding(ShortcutBinding::combo(event.keyCode, relevant, std::move(sides)));
}

void ShortcutCaptureSession::handleFlagsChanged(const KeyEvent& event) {
  if (!isRecording.get()) return;
  const KeyCode keyCode = event.keyCode;
  if (!isModifierKey(keyCode)) return;
  const ModifierFlags flag = *ShortcutBinding::modifierFlag(keyCode);
  const ModifierFlags relevant = event.flags & modifierFlags::mask;
  const bool pressed = trackModifierKey(keyCode, relevant);
  updateLivePreview(event.flags, std::nullopt);
  if (!pressed) {
    if (heldModifierKeyCode == keyCode) heldModifierKeyCode.reset();
    return;
  }
  if (const auto* handsFree = std::get_if<ShortcutRecorderBehavior::HandsFree>(&behavior.value)) {
    handleHandsFreeFlagsChanged(keyCode, relevant, handsFree->primaryBinding);
    return;
  }
  const ModifierFlags others = relevant & ~flag;
  if (others == 0) {
    heldModifierKeyCode = keyCode;
    modifierHoldSatisfied = true;
    updateDraftBinding(ShortcutBinding::modifierOnly(keyCode));
    return;
  }
  auto sides = ShortcutBinding::sidedModifierKeyCodes(others, asList(heldKeysExcept(keyCode)));
  updateDraftBinding(ShortcutBinding::combo(keyCode, others, std::move(sides)));
}

void ShortcutCaptureSession::handleHandsFreeFlagsChanged(KeyCode keyCode, ModifierFlags relevant,
                                                         const ShortcutBinding& primary) {
  if (primary.kind.isModifierOnly()) {
    const KeyCode primaryKey = primary.kind.keyCode();
    if (keyCode == primaryKey) {
      heldModifierKeyCode.reset();
      modifierHoldSatisfied = false;
      updateDraftBinding(std::nullopt);
      return;
    }
    auto primaryFlag = ShortcutBinding::modifierFlag(primaryKey);
    if (primaryFlag && (relevant & *primaryFlag) != 0) {
      updateDraftBinding(ShortcutBinding::modifierOnly(keyCode));
      return;
    }
  }
  heldModifierKeyCode = keyCode;
  modifierHoldSatisfied = true;
  updateDraftBinding(ShortcutBinding::modifierOnly(keyCode));
}

bool ShortcutCaptureSession::trackModifierKey(KeyCode keyCode, ModifierFlags relevant) {
  auto flag = ShortcutBinding::modifierFlag(keyCode);
  if (!flag) return false;
  if (activeModifierKeyCodes.count(keyCode) == 0) {
    if ((relevant & *flag) == 0) return false;
    activeModifierKeyCodes.insert(keyCode);
    return true;
  }
  for (KeyCode other : activeModifierKeyCodes) {
    if (other != keyCode && ShortcutBinding::modifierFlag(other) == flag) {
      activeModifierKeyCodes.erase(keyCode);
      return false;
    }
  }
  if ((relevant & *flag) != 0) return true;
  activeModifierKeyCodes.erase(keyCode);
  return false;
}

void ShortcutCaptureSession::updateLivePreview(ModifierFlags flags, std::optional<KeyCode> keyCode) {
  auto parts = ShortcutBinding::modifierDisplayNames(flags & modifierFlags::mask,
                                                     asList(heldKeysExcept(std::nullopt)));
  if (keyCode) {
    parts.push_back(ShortcutBinding::keyName(*keyCode));
  } else if (parts.empty()) {
    livePreviewText = std::nullopt;
    return;
  }
  livePreviewText = ShortcutBinding::joinedDisplayParts(parts);
}

std::vector<KeyCode> ShortcutCaptureSession::heldKeysExcept(std::optional<KeyCode> keyCode) const {
  std::vector<KeyCode> keys;
  for (KeyCode held : activeModifierKeyCodes) {
    if (held != keyCode) keys.push_back(held);
  }
  return keys;
}

}  // namespace tavrin::shortcuts
