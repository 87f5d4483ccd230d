#include "ui/design/Appearance.h"

namespace tavrin::ui::design {

Appearance appearanceOfWindowColor(const QColor& window) {
  return window.lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance chooseAppearance(app::ThemePreference preference, std::optional<ColorScheme> desktopScheme,
                            const QColor& desktopWindowColor) {
  switch (preference) {
    case app::ThemePreference::light:
      return Appearance::light;
    case app::ThemePreference::dark:
      return Appearance::dark;
    case app::ThemePreference::system:
      break;
  }
  if (desktopScheme == ColorScheme::preferDark) return Appearance::dark;
  if (desktopScheme == ColorScheme::preferLight) return Appearance::light;
  return appearanceOfWindowColor(desktopWindowColor);
}

}  // namespace tavrin::ui::design
