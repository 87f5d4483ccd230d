#include "ui/design/AppButtonStyle.h"

#include "ui/design/AppPalette.h"

namespace tavrin::ui::design {
namespace {

// Hover and press lay a light or dark veil over the fill (or, for flat kinds, a faint tile).
QColor feedbackFill(const QColor& fill, ButtonState state, Appearance appearance) {
  if (state != ButtonState::hovered && state != ButtonState::pressed) return fill;
  const double strength = state == ButtonState::pressed ? 0.16 : 0.08;
  if (fill.alpha() == 0) return withOpacity(AppPalette::contrast().resolved(appearance), strength * 0.75);
  const QColor veil = appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
  return mixed(veil, fill, strength);
}

ButtonColors finish(ButtonColors colors, ButtonState state, Appearance appearance) {
  if (state == ButtonState::disabled) {
    colors.fill = withOpacity(colors.fill, 0.45);
    colors.foreground = withOpacity(colors.foreground, 0.45);
    if (colors.border) colors.border = withOpacity(*colors.border, 0.45);
    return colors;
  }
  colors.fill = feedbackFill(colors.fill, state, appearance);
  return colors;
}

}  // namespace

ButtonState buttonState(bool enabled, bool down, bool hovered) {
  if (!enabled) return ButtonState::disabled;
  if (down) return ButtonState::pressed;
  return hovered ? ButtonState::hovered : ButtonState::normal;
}

ButtonColors buttonColors(AppButtonKind kind, ButtonState state, Appearance appearance) {
  const auto pick = [appearance](const AppColor& color) { return color.resolved(appearance); };
  const QColor none(Qt::transparent);
  ButtonColors colors;
  switch (kind) {
    case AppButtonKind::prominent:
      colors = {pick(AppPalette::accent()), std::nullopt, QColor(Qt::black)};
      break;
    case AppButtonKind::outline:
      colors = {none, pick(AppPalette::hairline()), pick(AppPalette::label())};
      break;
    case AppButtonKind::link:
      colors = {none, std::nullopt, pick(AppPalette::accent())};
      break;
    case AppButtonKind::destructive:
      colors = {pick(AppPalette::danger()), std::nullopt, QColor(Qt::white)};
      break;
    case AppButtonKind::ghost:
      colors = {none, std::nullopt, pick(AppPalette::label())};
      break;
    case AppButtonKind::tint:
      colors = {withOpacity(pick(AppPalette::accent()), 0.16), std::nullopt, pick(AppPalette::label())};
      break;
  }
  return finish(colors, state, appearance);
}

ButtonColors iconButtonColors(AppIconButtonKind kind, ButtonState state, Appearance appearance) {
  const auto pick = [appearance](const AppColor& color) { return color.resolved(appearance); };
  ButtonColors colors;
  switch (kind) {
    case AppIconButtonKind::secondary:
      colors = {pick(AppPalette::iconTileFill()), pick(AppPalette::hairline()), pick(AppPalette::label())};
      break;
    case AppIconButtonKind::quiet:
      colors = {QColor(Qt::transparent), std::nullopt, pick(AppPalette::secondaryLabel())};
      break;
    case AppIconButtonKind::destructive:
      colors = {QColor(Qt::transparent), std::nullopt, pick(AppPalette::danger())};
      break;
  }
  return finish(colors, state, appearance);
}

int buttonHeight(AppButtonSize size) { return size == AppButtonSize::regular ? 32 : 24; }
int iconButtonSide(AppButtonSize size) { return size == AppButtonSize::regular ? 28 : 22; }

}  // namespace tavrin::ui::design
