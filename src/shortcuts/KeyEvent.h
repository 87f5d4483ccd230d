#pragma once
// One keyboard event as key processing and the shortcut capture see it: a key going down or up,
// or a modifier key changing state, with the modifier flags held after the event. The X11
// listener and the settings' key filter make these with one conversion. Plain value; any thread.

#include "shortcuts/KeyCodes.h"

namespace tavrin::shortcuts {

enum class KeyEventType { keyDown = 10, keyUp = 11, flagsChanged = 12 };

struct KeyEvent {
  KeyEventType type = KeyEventType::keyDown;
  KeyCode keyCode = 0;
  ModifierFlags flags = 0;

  bool operator==(const KeyEvent&) const = default;
};

}  // namespace tavrin::shortcuts
