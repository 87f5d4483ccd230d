#pragma once
// A colour of the design system: one value for light appearances and one for dark ones
// (the same value twice for a fixed colour). Plain value; any thread.

#include <QColor>

#include "ui/design/Appearance.h"

namespace tavrin::ui::design {

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);
// `top` laid over `under` with weight `amount` (0 keeps `under`), keeping `under`'s opacity.
QColor mixed(const QColor& top, const QColor& under, double amount);

struct AppColor {
  QColor light;
  QColor dark;

  static AppColor fixed(const QColor& color) { return {color, color}; }
  const QColor& resolved(Appearance appearance) const {
    return resolveAppearanceVariant(appearance, dark, light);
  }
  // The same colour with its opacity multiplied by `opacity` in both appearances.
  AppColor withOpacity(double opacity) const;
};

}  // namespace tavrin::ui::design
