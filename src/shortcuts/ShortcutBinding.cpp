#include "shortcuts/ShortcutBinding.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "shortcuts/KeyboardLayoutNames.h"

namespace tavrin::shortcuts {

using foundation::Json;
using foundation::JsonDecoder;
using foundation::JsonDecodingErrorCode;
using foundation::JsonEncoder;
using foundation::JsonObjectReader;
using foundation::JsonObjectWriter;

namespace {

struct ModifierKey {
  KeyCode keyCode;
  const char* name;
  ModifierFlags flag;
};

constexpr std::array<ModifierKey, 9> kModifierKeys{{
    {54, "Right Super", modifierFlags::command},
    {55, "Left Super", modifierFlags::command},
    {56, "Left Shift", modifierFlags::shift},
    {58, "Left Alt", modifierFlags::option},
    {59, "Left Ctrl", modifierFlags::control},
    {60, "Right Shift", modifierFlags::shift},
    {61, "Right Alt", modifierFlags::option},
    {62, "Right Ctrl", modifierFlags::control},
    {63, "Fn", modifierFlags::function},
}};

// The order in which held modifier keys are listed in stored bindings.
constexpr std::array<KeyCode, 9> kSidedOrder{55, 54, 58, 61, 59, 62, 56, 60, 63};

// The order in which the desktop's toolkit shows modifiers (Qt's "Meta+Ctrl+Alt+Shift+K"),
// Fn last.
constexpr std::array<ModifierFlags, 5> kDisplayOrder{modifierFlags::command, modifierFlags::control,
                                                     modifierFlags::option, modifierFlags::shift,
                                                     modifierFlags::function};

const ModifierKey* findModifierKey(KeyCode keyCode) {
  for (const auto& key : kModifierKeys) {
    if (key.keyCode == keyCode) return &key;
  }
  return nullptr;
}

const std::map<KeyCode, std::string_view>& keyNameTable() {
  static const std::map<KeyCode, std::string_view> names{
      {0, "A"},
      {1, "S"},
      {2, "D"},
      {3, "F"},
      {4, "H"},
      {5, "G"},
      {6, "Z"},
      {7, "X"},
      {8, "C"},
      {9, "V"},
      {10, "<"},
      {11, "B"},
      {12, "Q"},
      {13, "W"},
      {14, "E"},
      {15, "R"},
      {16, "Y"},
      {17, "T"},
      {18, "1"},
      {19, "2"},
      {20, "3"},
      {21, "4"},
      {22, "6"},
      {23, "5"},
      {24, "="},
      {25, "9"},
      {26, "7"},
      {27, "-"},
      {28, "8"},
      {29, "0"},
      {30, "]"},
      {31, "O"},
      {32, "U"},
      {33, "["},
      {34, "I"},
      {35, "P"},
      {36, "Return"},
      {37, "L"},
      {38, "J"},
      {39, "'"},
      {40, "K"},
      {41, ";"},
      {42, "\\"},
      {43, ","},
      {44, "/"},
      {45, "N"},
      {46, "M"},
      {47, "."},
      {48, "Tab"},
      {49, "Space"},
      {50, "`"},
      {51, "Backspace"},
      {53, "Esc"},
      {64, "F17"},
      {65, "Keypad ."},
      {67, "Keypad *"},
      {69, "Keypad +"},
      {71, "Clear"},
      {75, "Keypad /"},
      {76, "Keypad Enter"},
      {78, "Keypad -"},
      {81, "Keypad ="},
      {82, "Keypad 0"},
      {83, "Keypad 1"},
      {84, "Keypad 2"},
      {85, "Keypad 3"},
      {86, "Keypad 4"},
      {87, "Keypad 5"},
      {88, "Keypad 6"},
      {89, "Keypad 7"},
      {91, "Keypad 8"},
      {92, "Keypad 9"},
      {96, "F5"},
      {97, "F6"},
      {98, "F7"},
      {99, "F3"},
      {100, "F8"},
      {101, "F9"},
      {103, "F11"},
      {105, "F13"},
      {106, "F16"},
      {107, "F14"},
      {109, "F10"},
      {111, "F12"},
      {113, "F15"},
      {114, "Insert"},
      {115, "Home"},
      {116, "Page Up"},
      {117, "Delete"},
      {118, "F4"},
      {119, "End"},
      {120, "F2"},
      {121, "Page Down"},
      {122, "F1"},
      {123, "Left Arrow"},
      {124, "Right Arrow"},
      {125, "Down Arrow"},
      {126, "Up Arrow"},
      {127, "Power"},
  };
  return names;
}

}  // namespace

std::string ShortcutBinding::joinedDisplayParts(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += "+";
    text += part;
  }
  return text;
}

const std::map<KeyCode, std::string_view>& ShortcutBinding::keyNames() { return keyNameTable(); }

KeyCode ShortcutKind::keyCode() const {
  return std::visit([](const auto& kind) { return kind.keyCode; }, value);
}

ModifierFlags ShortcutKind::modifiersRawValue() const {
  const auto* combo = std::get_if<Combo>(&value);
  return combo != nullptr ? combo->modifiersRawValue : 0;
}

std::optional<std::string> ShortcutBinding::modifierKeyName(KeyCode keyCode) {
  const auto* key = findModifierKey(keyCode);
  if (key == nullptr) return std::nullopt;
  if (keyCode == keyCodes::rightOption) {
    // Where the layout makes Right Alt its AltGr, that is what the keycap says.
    if (isLayoutAltGr(keyCode)) return std::string{"AltGr"};
  }
  return std::string{key->name};
}

std::optional<ModifierFlags> ShortcutBinding::modifierFlag(KeyCode keyCode) {
  const auto* key = findModifierKey(keyCode);
  if (key == nullptr) return std::nullopt;
  return key->flag;
}

std::string ShortcutBinding::keyName(KeyCode keyCode) {
  if (auto name = modifierKeyName(keyCode)) return *name;
  if (const auto layout = installedKeyboardLayoutNames()) {
    if (auto label = layout->keyLabel(keyCode)) return *label;
  }
  const auto& names = keyNames();
  if (auto found = names.find(keyCode); found != names.end()) return std::string{found->second};
  return "Key " + std::to_string(keyCode);
}

std::optional<std::vector<KeyCode>> ShortcutBinding::sidedModifierKeyCodes(
    ModifierFlags flags, const std::optional<std::vector<KeyCode>>& keyCodes) {
  const ModifierFlags relevant = flags & modifierFlags::mask;
  if (relevant == 0 || !keyCodes || keyCodes->empty()) return std::nullopt;
  std::vector<KeyCode> taken;
  ModifierFlags covered = 0;
  for (KeyCode code : kSidedOrder) {
    const ModifierFlags flag = *modifierFlag(code);
    if ((relevant & flag) == 0) continue;
    if (std::find(keyCodes->begin(), keyCodes->end(), code) == keyCodes->end()) continue;
    taken.push_back(code);
    covered |= flag;
  }
  if (taken.empty() || covered != relevant) return std::nullopt;
  return taken;
}

std::vector<std::string> ShortcutBinding::modifierGlyphs(ModifierFlags flags) {
  static constexpr std::array<std::pair<ModifierFlags, const char*>, 5> kGlyphs{{
      {modifierFlags::command, "Super"},
      {modifierFlags::control, "Ctrl"},
      {modifierFlags::option, "Alt"},
      {modifierFlags::shift, "Shift"},
      {modifierFlags::function, "Fn"},
  }};
  std::vector<std::string> glyphs;
  for (const auto& [flag, glyph] : kGlyphs) {
    if ((flags & flag) != 0) glyphs.emplace_back(glyph);
  }
  return glyphs;
}

std::vector<std::string> ShortcutBinding::modifierDisplayNames(
    ModifierFlags flags, const std::optional<std::vector<KeyCode>>& keyCodes) {
  auto sided = sidedModifierKeyCodes(flags, keyCodes);
  if (!sided) return modifierGlyphs(flags);
  std::vector<std::string> names;
  for (const ModifierFlags flag : kDisplayOrder) {
    for (KeyCode code : *sided) {
      if (modifierFlag(code) == flag) names.push_back(*modifierKeyName(code));
    }
  }
  return names;
}

std::string ShortcutBinding::displayText(const ShortcutBinding& binding) {
  const KeyCode keyCode = binding.kind.keyCode();
  if (binding.kind.isModifierOnly()) return keyName(keyCode);
  auto parts =
      modifierDisplayNames(binding.kind.modifiersRawValue() & modifierFlags::mask, binding.modifierKeyCodes);
  parts.push_back(keyName(keyCode));
  return joinedDisplayParts(parts);
}

std::optional<ShortcutBinding> ShortcutBinding::modifierChord(const ShortcutKind& first,
                                                              const ShortcutKind& second) {
  if (first.isCombo() || second.isCombo() || first.keyCode() == second.keyCode()) return std::nullopt;
  auto flag = modifierFlag(first.keyCode());
  if (!flag) return std::nullopt;
  return combo(second.keyCode(), *flag, std::vector<KeyCode>{first.keyCode()});
}

Json tavrinJsonEncode(const ShortcutBinding& binding, JsonEncoder& encoder) {
  Json kind = Json::object();
  kind["keyCode"] = binding.kind.keyCode();
  if (binding.kind.isCombo()) {
    kind["type"] = "combo";
    kind["modifiersRawValue"] = binding.kind.modifiersRawValue();
  } else {
    kind["type"] = "modifierOnly";
  }
  JsonObjectWriter writer(encoder);
  writer.field("kind", kind)
      .field("version", binding.version)
      .field("modifierKeyCodes", binding.modifierKeyCodes);
  return writer.take();
}

ShortcutBinding tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                 std::type_identity<ShortcutBinding>) {
  JsonObjectReader reader(decoder, json);
  const Json kindJson = reader.field<Json>("kind");
  JsonObjectReader kind(decoder, kindJson);
  const std::string type = kind.field<std::string>("type");
  const KeyCode keyCode = kind.field<KeyCode>("keyCode");
  ShortcutBinding binding;
  if (type == "modifierOnly") {
    binding.kind = ShortcutKind::modifierOnly(keyCode);
  } else if (type == "combo") {
    binding.kind = ShortcutKind::combo(keyCode, kind.field<ModifierFlags>("modifiersRawValue"));
  } else {
    decoder.fail(JsonDecodingErrorCode::invalidValue, "unknown shortcut kind \"" + type + "\"", "type");
  }
  binding.version = reader.field<std::int64_t>("version");
  binding.modifierKeyCodes = reader.optionalField<std::vector<KeyCode>>("modifierKeyCodes");
  return binding;
}

}  // namespace tavrin::shortcuts
