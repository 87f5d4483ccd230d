#include "shortcuts/ShortcutConflictEvaluation.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavrin::shortcuts {

namespace {

namespace mf = modifierFlags;

std::string_view slotName(ShortcutSlot slot) {
  switch (slot) {
    case ShortcutSlot::dictate:
      return "push-to-talk";
    case ShortcutSlot::command:
      return "Assistant";
    case ShortcutSlot::customHandsFree:
      return "hands-free";
  }
  return "";
}

struct CommonConflict {
  KeyCode keyCode;
  ModifierFlags modifiers;
  const char* message;
};

constexpr std::array<CommonConflict, 14> kCommonConflicts{{
    {53, mf::command | mf::option, "⌘⌥Esc is commonly used for Force Quit."},
    {49, mf::control, "⌃Space is commonly used for input source switching."},
    {49, mf::command, "⌘Space is commonly used by Spotlight, Raycast, or Alfred."},
    {12, mf::command, "⌘Q is commonly mapped to Quit in apps."},
    {13, mf::command, "⌘W is commonly mapped to Close Window."},
    {4, mf::command, "⌘H is commonly mapped to Hide App."},
    {46, mf::command, "⌘M is commonly mapped to Minimize."},
    {37, mf::command, "⌘L is commonly mapped to the address bar in browsers."},
    {17, mf::command, "⌘T is commonly mapped to New Tab."},
    {40, mf::command, "⌘K is commonly mapped by Slack, VS Code, and other apps."},
    {35, mf::command, "⌘P is commonly mapped to Print or Command Palette."},
    {15, mf::command | mf::option, "⌘⌥R is commonly mapped by multiple apps."},
    {49, mf::command | mf::shift, "⌘⇧Space is commonly mapped by launcher and utility apps."},
    {49, mf::control | mf::command, "⌃⌘Space is the macOS emoji & symbols picker."},
}};

constexpr std::array<KeyCode, 22> kFunctionRow{96,  97,  98,  99,  100, 101, 103, 105, 106, 107, 109,
                                               111, 113, 114, 118, 120, 121, 122, 123, 124, 125, 126};

ShortcutConflictEvaluation duplicateOf(ShortcutSlot slot) {
  return ShortcutConflictEvaluation::blocked("This is already your " + std::string{slotName(slot)} +
                                             " hotkey.");
}

}  // namespace

ShortcutConflictEvaluation ShortcutConflictEvaluation::evaluateBaseRules(const ShortcutBinding& binding) {
  if (binding.kind.isModifierOnly()) return none();
  const KeyCode keyCode = binding.kind.keyCode();
  const ModifierFlags modifiers = binding.kind.modifiersRawValue() & mf::mask;
  if (modifiers == 0) return blocked("Global shortcuts need at least one modifier key.");
  if (auto ownFlag = ShortcutBinding::modifierFlag(keyCode); ownFlag && (modifiers & *ownFlag) != 0) {
    return blocked("Use a second distinct key for this shortcut.");
  }
  if ((modifiers & ~mf::shift) == 0)
    return blocked("Add Super, Alt or Ctrl to avoid intercepting normal typing.");
  if (isReservedBySystem(keyCode, modifiers))
    return blocked("This shortcut is reserved by the desktop and is not allowed.");
  if (auto message = commonConflictWarning(keyCode, modifiers)) return warning(*message);
  return none();
}

bool ShortcutConflictEvaluation::isReservedBySystem(KeyCode keyCode, ModifierFlags modifiers) {
  if (keyCode == keyCodes::power) return true;
  if (keyCode == keyCodes::tab && modifiers == mf::command) return true;
  return keyCode >= 123 && keyCode <= 126 && modifiers == mf::control;
}

std::optional<std::string> ShortcutConflictEvaluation::commonConflictWarning(KeyCode keyCode,
                                                                             ModifierFlags modifiers) {
  for (const auto& conflict : kCommonConflicts) {
    if (conflict.keyCode == keyCode && conflict.modifiers == modifiers) return std::string{conflict.message};
  }
  if (std::find(kFunctionRow.begin(), kFunctionRow.end(), keyCode) != kFunctionRow.end()) {
    return "Function-key shortcuts often conflict with desktop or keyboard hardware defaults.";
  }
  return std::nullopt;
}

std::vector<std::pair<ShortcutSlot, ShortcutBinding>> ShortcutConflictEvaluation::otherSlotBindings(
    ShortcutSlot slot, const ShortcutValidationContext& context) {
  std::vector<std::pair<ShortcutSlot, ShortcutBinding>> others;
  if (slot != ShortcutSlot::dictate) others.emplace_back(ShortcutSlot::dictate, context.dictate);
  if (slot != ShortcutSlot::command) others.emplace_back(ShortcutSlot::command, context.command);
  if (slot != ShortcutSlot::customHandsFree && context.handsFreeMode == HandsFreeShortcutMode::custom &&
      context.customHandsFree) {
    others.emplace_back(ShortcutSlot::customHandsFree, *context.customHandsFree);
  }
  return others;
}

std::optional<std::set<KeyCode>> ShortcutConflictEvaluation::sideKeyCodes(
    const std::optional<std::vector<KeyCode>>& keyCodes, ModifierFlags flag) {
  if (!keyCodes) return std::nullopt;
  std::set<KeyCode> selected;
  for (KeyCode code : *keyCodes) {
    if (ShortcutBinding::modifierFlag(code) == flag) selected.insert(code);
  }
  if (selected.empty()) return std::nullopt;
  return selected;
}

bool ShortcutConflictEvaluation::sidesCompatible(ModifierFlags modifiers,
                                                 const std::optional<std::vector<KeyCode>>& first,
                                                 const std::optional<std::vector<KeyCode>>& second) {
  for (ModifierFlags flag : {mf::command, mf::option, mf::control, mf::shift, mf::function}) {
    if ((modifiers & flag) == 0) continue;
    auto firstSides = sideKeyCodes(first, flag);
    auto secondSides = sideKeyCodes(second, flag);
    if (!firstSides || !secondSides) continue;
    const bool shared = std::any_of(firstSides->begin(), firstSides->end(),
                                    [&](KeyCode code) { return secondSides->count(code) != 0; });
    if (!shared) return false;
  }
  return true;
}

bool ShortcutConflictEvaluation::isSameShortcut(const ShortcutBinding& first, const ShortcutBinding& second) {
  if (first.kind.isModifierOnly() != second.kind.isModifierOnly()) return false;
  if (first.kind.keyCode() != second.kind.keyCode()) return false;
  if (first.kind.isModifierOnly()) return true;
  const ModifierFlags modifiers = first.kind.modifiersRawValue() & mf::mask;
  if (modifiers != (second.kind.modifiersRawValue() & mf::mask)) return false;
  return sidesCompatible(modifiers, first.modifierKeyCodes, second.modifierKeyCodes);
}

ShortcutConflictEvaluation ShortcutConflictEvaluation::evaluate(const ShortcutBinding& binding,
                                                                ShortcutSlot slot,
                                                                const ShortcutValidationContext& context) {
  auto base = evaluateBaseRules(binding);
  if (base.severity == Severity::blocked) return base;
  for (const auto& [otherSlot, other] : otherSlotBindings(slot, context)) {
    if (isSameShortcut(binding, other)) return duplicateOf(otherSlot);
  }
  return base;
}

ShortcutConflictEvaluation ShortcutConflictEvaluation::evaluateCustomHandsFree(
    const ShortcutBinding& binding, const ShortcutBinding& pushToTalk) {
  auto base = evaluateBaseRules(binding);
  if (base.severity == Severity::blocked) return base;
  if (isSameShortcut(binding, pushToTalk)) return duplicateOf(ShortcutSlot::dictate);
  return base;
}

}  // namespace tavrin::shortcuts
