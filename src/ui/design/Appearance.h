#pragma once
// Light or dark: which value of a dynamic colour applies, and how the app picks the
// appearance of its windows (the user's choice, else the desktop's colour scheme, else the
// lightness of the desktop's palette). Plain functions; any thread.

#include <QColor>
#include <QPalette>
#include <optional>

#include "app/state/ThemePreference.h"

namespace tavrin::ui::design {

enum class Appearance { light, dark };

// The desktop's stated preference, as the settings portal numbers it.
enum class ColorScheme { noPreference = 0, preferDark = 1, preferLight = 2 };

// `dark` under the dark appearance, `light` under every other.
template <class T>
const T& resolveAppearanceVariant(Appearance appearance, const T& dark, const T& light) {
  return appearance == Appearance::dark ? dark : light;
}

// Dark when the window colour is darker than mid grey.
Appearance appearanceOfWindowColor(const QColor& window);

// The appearance a palette stands for; our own palettes always say which.
inline Appearance appearanceOf(const QPalette& palette) {
  return appearanceOfWindowColor(palette.color(QPalette::Window));
}

// Light or dark forces it; `system` follows a stated desktop preference, else the
// desktop palette's window colour.
Appearance chooseAppearance(app::ThemePreference preference, std::optional<ColorScheme> desktopScheme,
                            const QColor& desktopWindowColor);

}  // namespace tavrin::ui::design
