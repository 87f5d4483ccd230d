#include "platform/keys/X11KeyCodes.h"

#include <algorithm>

#include "shortcuts/ShortcutBinding.h"

namespace tavrin::shortcuts {

const std::vector<X11KeyMapping>& x11KeyMappings() {
  // Ordinary keys: their place on the keyboard, by the xkb key names that join the two keycode
  // sets. Modifiers by side, Super as Command and Alt as Option. Keys of the old Apple set that
  // PC keyboards lack come last from their evdev names (arrows, F13 to F17, Power, Help).
  static const std::vector<X11KeyMapping> mappings{
      {9, 53},
      {49, 50},
      {10, 18},
      {11, 19},
      {12, 20},
      {13, 21},
      {14, 23},
      {15, 22},
      {16, 26},
      {17, 28},
      {18, 25},
      {19, 29},
      {20, 27},
      {21, 24},
      {22, 51},
      {23, 48},
      {24, 12},
      {25, 13},
      {26, 14},
      {27, 15},
      {28, 17},
      {29, 16},
      {30, 32},
      {31, 34},
      {32, 31},
      {33, 35},
      {34, 33},
      {35, 30},
      {51, 42},
      {66, 57},
      {38, 0},
      {39, 1},
      {40, 2},
      {41, 3},
      {42, 5},
      {43, 4},
      {44, 38},
      {45, 40},
      {46, 37},
      {47, 41},
      {48, 39},
      {36, 36},
      {94, 10},
      {52, 6},
      {53, 7},
      {54, 8},
      {55, 9},
      {56, 11},
      {57, 45},
      {58, 46},
      {59, 43},
      {60, 47},
      {61, 44},
      {65, 49},
      {67, 122},
      {68, 120},
      {69, 99},
      {70, 118},
      {71, 96},
      {72, 97},
      {73, 98},
      {74, 100},
      {75, 101},
      {76, 109},
      {95, 103},
      {96, 111},
      {107, 105},
      {78, 107},
      {127, 113},
      {118, 114},
      {110, 115},
      {112, 116},
      {119, 117},
      {115, 119},
      {117, 121},
      {77, 71},
      {125, 81},
      {106, 75},
      {63, 67},
      {79, 89},
      {80, 91},
      {81, 92},
      {82, 78},
      {83, 86},
      {84, 87},
      {85, 88},
      {86, 69},
      {87, 83},
      {88, 84},
      {89, 85},
      {104, 76},
      {90, 82},
      {91, 65},
      // Modifiers.
      {133, 55},
      {134, 54},
      {50, 56},
      {62, 60},
      {64, 58},
      {108, 61},
      {37, 59},
      {105, 62},
      // Arrows, the F-keys above F12 and the keys PC keyboards name differently.
      {111, 126},
      {113, 123},
      {116, 125},
      {114, 124},
      {191, 105},
      {192, 107},
      {193, 113},
      {194, 106},
      {195, 64},
      {124, 127},
      {146, 114},
  };
  return mappings;
}

std::optional<KeyCode> keyCodeForX11(X11KeyCode x11KeyCode) {
  for (const auto& mapping : x11KeyMappings()) {
    if (mapping.x11KeyCode == x11KeyCode) return mapping.keyCode;
  }
  return std::nullopt;
}

std::optional<X11KeyCode> x11KeyCodeFor(KeyCode keyCode) {
  for (const auto& mapping : x11KeyMappings()) {
    if (mapping.keyCode == keyCode) return mapping.x11KeyCode;
  }
  return std::nullopt;
}

bool carriesFunctionFlag(KeyCode keyCode) {
  static constexpr KeyCode kFunctionKeys[] = {64,  96,  97,  98,  99,  100, 101, 103, 105,
                                              106, 107, 109, 111, 113, 114, 115, 116, 117,
                                              118, 119, 120, 121, 122, 123, 124, 125, 126};
  return std::find(std::begin(kFunctionKeys), std::end(kFunctionKeys), keyCode) != std::end(kFunctionKeys);
}

std::optional<KeyEvent> X11KeyEventConverter::convert(X11KeyCode x11KeyCode, bool pressed) {
  auto keyCode = keyCodeForX11(x11KeyCode);
  if (!keyCode) return std::nullopt;
  if (ShortcutBinding::modifierFlag(*keyCode) || *keyCode == keyCodes::capsLock) {
    if (pressed) {
      heldModifierKeys_.insert(*keyCode);
    } else {
      heldModifierKeys_.erase(*keyCode);
    }
    return KeyEvent{KeyEventType::flagsChanged, *keyCode, heldFlags()};
  }
  ModifierFlags flags = heldFlags();
  if (carriesFunctionFlag(*keyCode)) flags |= modifierFlags::function;
  return KeyEvent{pressed ? KeyEventType::keyDown : KeyEventType::keyUp, *keyCode, flags};
}

ModifierFlags X11KeyEventConverter::heldFlags() const {
  ModifierFlags flags = 0;
  for (KeyCode key : heldModifierKeys_) {
    if (auto flag = ShortcutBinding::modifierFlag(key)) flags |= *flag;
  }
  return flags;
}

void X11KeyEventConverter::resynchronise(const std::vector<X11KeyCode>& x11KeysDown) {
  heldModifierKeys_.clear();
  for (X11KeyCode x11KeyCode : x11KeysDown) {
    auto keyCode = keyCodeForX11(x11KeyCode);
    if (keyCode && ShortcutBinding::modifierFlag(*keyCode)) heldModifierKeys_.insert(*keyCode);
  }
}

}  // namespace tavrin::shortcuts
