#pragma once
// The kinds and sizes the design system's buttons share, and the colours each kind paints
// with. Plain values; any thread.

#include <QColor>
#include <optional>

#include "ui/design/AppColor.h"

namespace tavrin::ui::design {

enum class AppButtonKind { prominent, outline, link, destructive, ghost, tint };
enum class AppButtonSize { regular, compact };
enum class AppIconButtonKind { secondary, quiet, destructive };

// What a button draws in one appearance and state.
struct ButtonColors {
  QColor fill;  // may be transparent
  std::optional<QColor> border;
  QColor foreground;
};

enum class ButtonState { normal, hovered, pressed, disabled };
ButtonState buttonState(bool enabled, bool down, bool hovered);

ButtonColors buttonColors(AppButtonKind kind, ButtonState state, Appearance appearance);
ButtonColors iconButtonColors(AppIconButtonKind kind, ButtonState state, Appearance appearance);

// Heights in pixels: regular 32 and compact 24 for text buttons; 28 and 22 for icon buttons.
int buttonHeight(AppButtonSize size);
int iconButtonSide(AppButtonSize size);

}  // namespace tavrin::ui::design
