#pragma once
// X11 keycodes (evdev positions, as the X server and Qt's native scan codes report them) mapped
// to our layout-independent key codes, and the one conversion of X key presses into key events,
// shared by the global listener and the settings' key filter so that a shortcut recorded in the
// settings matches at run time. No X header needed. The table functions are pure (any thread);
// a converter belongs to one thread.

#include <optional>
#include <set>
#include <vector>

#include "shortcuts/KeyEvent.h"

namespace tavrin::shortcuts {

using X11KeyCode = unsigned int;

struct X11KeyMapping {
  X11KeyCode x11KeyCode;
  KeyCode keyCode;
};

// Every mapping; for a key code with several X keycodes the first one listed is the one grabbed.
const std::vector<X11KeyMapping>& x11KeyMappings();
std::optional<KeyCode> keyCodeForX11(X11KeyCode x11KeyCode);
std::optional<X11KeyCode> x11KeyCodeFor(KeyCode keyCode);
// F-keys, arrows and the navigation block carry the Function flag, so a plain F5 records as
// Function + F5 and matches the same way at run time.
bool carriesFunctionFlag(KeyCode keyCode);

// Turns X key presses and releases into key events: modifier keys become modifier changes,
// other keys key-down and key-up events, each with the flags of the modifier keys held.
class X11KeyEventConverter {
 public:
  // None for a key we have no code for.
  std::optional<KeyEvent> convert(X11KeyCode x11KeyCode, bool pressed);
  // The flags of the modifier keys held now.
  ModifierFlags heldFlags() const;
  const std::set<KeyCode>& heldModifierKeys() const { return heldModifierKeys_; }
  // Replaces the held set with the modifier keys among `x11KeysDown` (a fresh keyboard query).
  void resynchronise(const std::vector<X11KeyCode>& x11KeysDown);

 private:
  std::set<KeyCode> heldModifierKeys_;
};

}  // namespace tavrin::shortcuts
