#include "ui/settings/KeyCapLabels.h"

#include <variant>

namespace tavrin::ui::settings {

std::optional<KeyCapLabels> modifierCapLabels(const shortcuts::ShortcutBinding& binding) {
  const auto* modifier = std::get_if<shortcuts::ShortcutKind::ModifierOnly>(&binding.kind.value);
  if (!modifier) return std::nullopt;
  switch (modifier->keyCode) {
    case 54:
      return KeyCapLabels{"\u2318", "RIGHT"};
    case 55:
      return KeyCapLabels{"\u2318", "LEFT"};
    case 56:
      return KeyCapLabels{"\u21E7", "LEFT"};
    case 58:
      return KeyCapLabels{"\u2325", "LEFT"};
    case 59:
      return KeyCapLabels{"\u2303", "LEFT"};
    case 60:
      return KeyCapLabels{"\u21E7", "RIGHT"};
    case 61:
      return KeyCapLabels{"\u2325", "RIGHT"};
    case 62:
      return KeyCapLabels{"\u2303", "RIGHT"};
    case 63:
      return KeyCapLabels{"Fn", std::nullopt};
    default:
      return std::nullopt;
  }
}

}  // namespace tavrin::ui::settings
