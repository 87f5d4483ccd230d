#pragma once
// The names the user's keyboard layout gives its keys, for showing shortcuts: our key codes
// are places on the keyboard, so the key in the place of the US Y is "Z" on a German layout.
// The app installs the desktop's source once at launch; until then, and in tests that install
// none, keys keep their US names. Installing and reading are safe from any thread; a source
// answers on any thread. Views that name keys observe layout changes, which the app announces
// on its main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/Subscription.h"
#include "shortcuts/KeyCodes.h"

namespace tavrin::shortcuts {

class KeyboardLayoutNames {
 public:
  virtual ~KeyboardLayoutNames() = default;
  // The label of the key at `keyCode` in the active layout; none for a key that types no
  // printable character there (Return, F5, the arrows keep their own names).
  virtual std::optional<std::string> keyLabel(KeyCode keyCode) const = 0;
  // Whether the key at `keyCode` chooses the layout's third level (AltGr) rather than acting
  // as its own modifier: held, it types the characters of the keys pressed with it.
  virtual bool isAltGr(KeyCode keyCode) const = 0;
};

// Replaces the installed source (none: US names again).
void installKeyboardLayoutNames(std::shared_ptr<const KeyboardLayoutNames> names);
std::shared_ptr<const KeyboardLayoutNames> installedKeyboardLayoutNames();
// Whether the installed layout makes `keyCode` its AltGr (false with none installed).
bool isLayoutAltGr(KeyCode keyCode);

// Tells the observers that the active layout changed: keys may have other names now. Observers
// run on the calling thread.
void announceKeyboardLayoutChange();
// Observes the announcements until the subscription goes.
runtime::Subscription observeKeyboardLayoutChanges(std::function<void()> observer);

}  // namespace tavrin::shortcuts
