#include "ui/design/AppPalette.h"

namespace tavrin::ui::design {
namespace {

QColor grey(double level, double opacity = 1.0) { return QColor::fromRgbF(level, level, level, opacity); }
QColor grey255(int level) { return QColor(level, level, level); }
QColor black(double opacity) { return grey(0.0, opacity); }
QColor white(double opacity) { return grey(1.0, opacity); }
QColor hsb(double hueDegrees, double saturation, double brightness) {
  return QColor::fromHsvF(static_cast<float>(hueDegrees / 360.0), static_cast<float>(saturation),
                          static_cast<float>(brightness));
}
AppColor fixed(const QColor& color) { return AppColor::fixed(color); }

}  // namespace

#define TAVRIN_APP_COLOR(name, ...)           \
  const AppColor& AppPalette::name() {        \
    static const AppColor color{__VA_ARGS__}; \
    return color;                             \
  }

TAVRIN_APP_COLOR(label, black(0.85), white(0.85))
TAVRIN_APP_COLOR(secondaryLabel, black(0.5), white(0.55))
TAVRIN_APP_COLOR(primaryText, grey255(33), white(0.9))
TAVRIN_APP_COLOR(secondaryText, grey255(128), white(0.54))
TAVRIN_APP_COLOR(bodyText, grey255(92), white(0.78))
TAVRIN_APP_COLOR(emphasisText, grey255(51), white(0.88))
TAVRIN_APP_COLOR(quoteText, grey255(119), white(0.62))
TAVRIN_APP_COLOR(errorText, fixed(hsb(0, 0.58, 1.0)))
// A warning's words: dark amber on light cards, the warning yellow on dark ones (6 : 1 and
// 12 : 1 against the card; the yellow itself is 1.4 : 1 on a light card).
TAVRIN_APP_COLOR(warningText, hsb(36, 1.0, 0.55), hsb(0.1333 * 360, 0.90, 1.0))
// What failed, or why: dark red on light surfaces, light red on dark ones (6 : 1 or more against
// every card, row and window of its appearance; the palette red is 3.3 : 1 on a light card).
TAVRIN_APP_COLOR(failureText, hsb(3, 0.85, 0.66), hsb(3, 0.48, 1.0))

TAVRIN_APP_COLOR(accent, fixed(hsb(191, 0.97, 1.0)))
TAVRIN_APP_COLOR(red, fixed(hsb(3, 0.77, 1.0)))
TAVRIN_APP_COLOR(warning, fixed(hsb(0.1333 * 360, 0.90, 1.0)))
TAVRIN_APP_COLOR(success, fixed(hsb(135, 0.74, 0.78)))

TAVRIN_APP_COLOR(contrast, black(1.0), white(1.0))
TAVRIN_APP_COLOR(inverseContrast, white(1.0), black(1.0))

TAVRIN_APP_COLOR(cardBackground, grey(0.99), grey(0.10))
TAVRIN_APP_COLOR(sheetBackground, grey(0.93), grey(0.10))
TAVRIN_APP_COLOR(rowFill, grey(0.97), grey(0.14))
TAVRIN_APP_COLOR(fieldFill, black(0.04), black(0.20))
TAVRIN_APP_COLOR(hairline, black(0.12), white(0.20))
TAVRIN_APP_COLOR(divider, black(0.14), white(0.18))
TAVRIN_APP_COLOR(quoteBackground, grey(0.99), grey(0.18))
TAVRIN_APP_COLOR(activityInsetBackground, grey(0.94), grey(0.14))
TAVRIN_APP_COLOR(iconTileFill, black(0.05), white(0.10))
TAVRIN_APP_COLOR(keyCapBorder, black(0.05), white(0.08))
TAVRIN_APP_COLOR(keyPillBorder, black(0.12), white(0.20))

TAVRIN_APP_COLOR(pillBackground, fixed(QColor(31, 31, 31)))
TAVRIN_APP_COLOR(pillBorder, fixed(QColor::fromRgbF(62 / 255.0, 63 / 255.0, 64 / 255.0, 0.7)))
TAVRIN_APP_COLOR(pillPanel, fixed(QColor(41, 41, 41)))
TAVRIN_APP_COLOR(pillPanelBorder, fixed(QColor(47, 47, 48)))
TAVRIN_APP_COLOR(pillTextPrimary, fixed(grey255(246)))
TAVRIN_APP_COLOR(pillTextSecondary, fixed(grey255(218)))
TAVRIN_APP_COLOR(pillControlBackground, fixed(grey255(66)))
TAVRIN_APP_COLOR(pillPrimaryDisabledFill, pillTextPrimary().withOpacity(0.07))
TAVRIN_APP_COLOR(pillHoverTint, fixed(white(0.06)))
TAVRIN_APP_COLOR(pillPressedTint, fixed(white(0.10)))
TAVRIN_APP_COLOR(pillPrimaryShadow, fixed(black(0.06)))
TAVRIN_APP_COLOR(pillPrimaryHoverTint, fixed(black(0.05)))
TAVRIN_APP_COLOR(pillPrimaryPressedTint, fixed(black(0.08)))

#undef TAVRIN_APP_COLOR

}  // namespace tavrin::ui::design
