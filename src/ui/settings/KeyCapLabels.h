#pragma once
// How a single-modifier shortcut is drawn as a key cap: the key's symbol and the side printed
// under it. Pure; any thread.

#include <optional>
#include <string>

#include "shortcuts/ShortcutBinding.h"

namespace tavrin::ui::settings {

// The emphasis of a key cap: plain, a slow glow that invites a press, or pressed while listening.
enum class KeyCapHighlight { none, idlePulse, listening };

struct KeyCapLabels {
  std::string glyph;
  std::optional<std::string> subLabel;

  bool operator==(const KeyCapLabels&) const = default;
};

// The cap of a `modifierOnly` binding of a side modifier or Fn; none for a combination, Caps
// Lock and every other key (those are drawn as text).
std::optional<KeyCapLabels> modifierCapLabels(const shortcuts::ShortcutBinding& binding);

}  // namespace tavrin::ui::settings
