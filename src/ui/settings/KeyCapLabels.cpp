#include "ui/settings/KeyCapLabels.h"

#include <variant>

namespace tavrin::ui::settings {

std::optional<KeyCapLabels> modifierCapLabels(const shortcuts::ShortcutBinding& binding) {
  const auto* modifier = std::get_if<shortcuts::ShortcutKind::ModifierOnly>(&binding.kind.value);
  if (!modifier) return std::nullopt;
  switch (modifier->keyCode) {
    case 54:
      return KeyCapLabels{"Super", "RIGHT"};
    case 55:
      return KeyCapLabels{"Super", "LEFT"};
    case 56:
      return KeyCapLabels{"Shift", "LEFT"};
    case 58:
      return KeyCapLabels{"Alt", "LEFT"};
    case 59:
      return KeyCapLabels{"Ctrl", "LEFT"};
    case 60:
      return KeyCapLabels{"Shift", "RIGHT"};
    case 61:
      return KeyCapLabels{"Alt", "RIGHT"};
    case 62:
      return KeyCapLabels{"Ctrl", "RIGHT"};
    case 63:
      return KeyCapLabels{"Fn", std::nullopt};
    default:
      return std::nullopt;
  }
}

}  // namespace tavrin::ui::settings
