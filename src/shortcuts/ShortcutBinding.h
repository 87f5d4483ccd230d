#pragma once
// One global shortcut: a single modifier key held alone, or a key with modifier flags (which
// also stands for a chord of two modifier keys). Key codes are our layout-independent key
// codes and flags our modifier flag bits (see KeyCodes.h). Immutable values; every function
// here is pure and may run on any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/JsonCoding.h"
#include "shortcuts/KeyCodes.h"

namespace tavrin::shortcuts {

struct ShortcutKind {
  struct ModifierOnly {
    KeyCode keyCode;
    bool operator==(const ModifierOnly&) const = default;
  };
  struct Combo {
    KeyCode keyCode;
    ModifierFlags modifiersRawValue;
    bool operator==(const Combo&) const = default;
  };

  std::variant<ModifierOnly, Combo> value;

  static ShortcutKind modifierOnly(KeyCode keyCode) { return {ModifierOnly{keyCode}}; }
  static ShortcutKind combo(KeyCode keyCode, ModifierFlags modifiers) { return {Combo{keyCode, modifiers}}; }

  bool isModifierOnly() const { return std::holds_alternative<ModifierOnly>(value); }
  bool isCombo() const { return std::holds_alternative<Combo>(value); }
  KeyCode keyCode() const;
  // The flags of a combo; 0 for a single key.
  ModifierFlags modifiersRawValue() const;

  bool operator==(const ShortcutKind&) const = default;
};

struct ShortcutBinding {
  ShortcutKind kind;
  std::int64_t version = 1;
  std::optional<std::vector<KeyCode>> modifierKeyCodes;

  bool operator==(const ShortcutBinding&) const = default;

  static ShortcutBinding modifierOnly(KeyCode keyCode) {
    return {ShortcutKind::modifierOnly(keyCode), 1, {}};
  }
  static ShortcutBinding combo(KeyCode keyCode, ModifierFlags modifiers,
                               std::optional<std::vector<KeyCode>> modifierKeyCodes = {}) {
    return {ShortcutKind::combo(keyCode, modifiers), 1, std::move(modifierKeyCodes)};
  }

  // The US display names of the ordinary keys; built once, shared by all threads. keyName
  // prefers the installed keyboard layout's label (KeyboardLayoutNames.h).
  static const std::map<KeyCode, std::string_view>& keyNames();
  // Display parts joined with "+", as Linux desktops write shortcuts ("Ctrl+Alt+Z").
  static std::string joinedDisplayParts(const std::vector<std::string>& parts);
  static std::string displayText(const ShortcutBinding& binding);
  static std::string keyName(KeyCode keyCode);
  static std::optional<std::string> modifierKeyName(KeyCode keyCode);
  static std::optional<ModifierFlags> modifierFlag(KeyCode keyCode);
  // The physical modifier keys behind `flags`, in a fixed order, when `keyCodes` accounts for
  // every flag held and names no flag that is not held; none otherwise.
  static std::optional<std::vector<KeyCode>> sidedModifierKeyCodes(
      ModifierFlags flags, const std::optional<std::vector<KeyCode>>& keyCodes);
  static std::vector<std::string> modifierGlyphs(ModifierFlags flags);
  static std::vector<std::string> modifierDisplayNames(ModifierFlags flags,
                                                       const std::optional<std::vector<KeyCode>>& keyCodes);
  // A chord of two modifier keys stored as a combo of the second key with the first key's flag.
  static std::optional<ShortcutBinding> modifierChord(const ShortcutKind& first, const ShortcutKind& second);
};

foundation::Json tavrinJsonEncode(const ShortcutBinding& binding, foundation::JsonEncoder& encoder);
ShortcutBinding tavrinJsonDecode(const foundation::Json& json, foundation::JsonDecoder& decoder,
                                 std::type_identity<ShortcutBinding>);

}  // namespace tavrin::shortcuts
