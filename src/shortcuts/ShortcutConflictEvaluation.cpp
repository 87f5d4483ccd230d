#include "shortcuts/ShortcutConflictEvaluation.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/keys/X11KeyCodes.h"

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

// A combination the Linux desktops (GNOME, KDE, IBus) or common apps already use. Keys are
// matched by their display name in the user's layout, so Ctrl+Q is the key labelled Q.
struct CommonConflict {
  std::string_view keyName;
  ModifierFlags modifiers;
  const char* message;
};

constexpr std::array<CommonConflict, 25> kCommonConflicts{{
    {"Esc", mf::control | mf::option, "Ctrl+Alt+Esc is KDE's Kill Window shortcut."},
    {"Esc", mf::control, "Ctrl+Esc opens System Activity in KDE."},
    {"Space", mf::control, "Ctrl+Space is commonly used for input source switching."},
    {"Space", mf::command, "Super+Space switches the input source in GNOME."},
    {"Space", mf::command | mf::shift, "Super+Shift+Space switches to the previous input source in GNOME."},
    {"Space", mf::option, "Alt+Space opens the window menu in GNOME and KRunner in KDE."},
    {"Q", mf::control, "Ctrl+Q is commonly mapped to Quit in apps."},
    {"W", mf::control, "Ctrl+W is commonly mapped to Close Window or Close Tab."},
    {"L", mf::control, "Ctrl+L is commonly mapped to the address bar in browsers."},
    {"T", mf::control, "Ctrl+T is commonly mapped to New Tab."},
    {"K", mf::control, "Ctrl+K is commonly mapped by Slack, VS Code, and browsers."},
    {"P", mf::control, "Ctrl+P is commonly mapped to Print or Command Palette."},
    {"L", mf::command, "Super+L locks the screen in GNOME and KDE."},
    {"L", mf::control | mf::option, "Ctrl+Alt+L locks the screen in KDE."},
    {"T", mf::control | mf::option, "Ctrl+Alt+T opens a terminal in GNOME and KDE."},
    {"A", mf::command, "Super+A shows the applications in GNOME."},
    {"H", mf::command, "Super+H hides the window in GNOME."},
    {"V", mf::command, "Super+V shows the notification list in GNOME."},
    {"M", mf::command, "Super+M shows the notification list in GNOME."},
    {"D", mf::command, "Super+D shows the desktop in KDE."},
    {".", mf::control, "Ctrl+. opens the IBus emoji picker."},
    {";", mf::control, "Ctrl+; opens the IBus emoji picker."},
    {"U", mf::control | mf::shift, "Ctrl+Shift+U starts Unicode character input in GTK apps and IBus."},
    {"F2", mf::option, "Alt+F2 runs a command in GNOME and opens KRunner in KDE."},
    {"F4", mf::option, "Alt+F4 closes the window in GNOME and KDE."},
}};

constexpr std::array<KeyCode, 22> kFunctionRow{96,  97,  98,  99,  100, 101, 103, 105, 106, 107, 109,
                                               111, 113, 114, 118, 120, 121, 122, 123, 124, 125, 126};

constexpr std::array<KeyCode, 12> kF1ToF12{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
constexpr KeyCode kForwardDelete = 117;

ShortcutConflictEvaluation duplicateOf(ShortcutSlot slot) {
  return ShortcutConflictEvaluation::blocked("This is already your " + std::string{slotName(slot)} +
                                             " hotkey.");
}

// F-keys, arrows and the navigation block record with the Function flag their key implies
// (X11KeyCodes.h); the desktop's own shortcuts are the same with it or without it.
ModifierFlags withoutImpliedFunction(KeyCode keyCode, ModifierFlags modifiers) {
  return carriesFunctionFlag(keyCode) ? modifiers & ~mf::function : modifiers;
}

bool isFunctionRowKey(KeyCode keyCode) {
  return std::find(kFunctionRow.begin(), kFunctionRow.end(), keyCode) != kFunctionRow.end();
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

// What the desktop takes before any other client sees it: the power key, the window and
// application switchers of GNOME and KDE (Alt+Tab, Super+Tab), the log-out dialog
// (Ctrl+Alt+Delete), the X server's switch to a text console (Ctrl+Alt+F-key) and moving by
// word or workspace (Ctrl+arrows).
bool ShortcutConflictEvaluation::isReservedBySystem(KeyCode keyCode, ModifierFlags modifiers) {
  modifiers = withoutImpliedFunction(keyCode, modifiers);
  if (keyCode == keyCodes::power) return true;
  if (keyCode == keyCodes::tab && (modifiers == mf::command || modifiers == mf::option)) return true;
  if (modifiers == (mf::control | mf::option)) {
    if (keyCode == kForwardDelete) return true;
    if (std::find(kF1ToF12.begin(), kF1ToF12.end(), keyCode) != kF1ToF12.end()) return true;
  }
  return keyCode >= 123 && keyCode <= 126 && modifiers == mf::control;
}

std::optional<std::string> ShortcutConflictEvaluation::commonConflictWarning(KeyCode keyCode,
                                                                             ModifierFlags modifiers) {
  const ModifierFlags held = withoutImpliedFunction(keyCode, modifiers);
  const std::string keyName = ShortcutBinding::keyName(keyCode);
  for (const auto& conflict : kCommonConflicts) {
    if (conflict.keyName == keyName && conflict.modifiers == held) return std::string{conflict.message};
  }
  if (isFunctionRowKey(keyCode)) {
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
