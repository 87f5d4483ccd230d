#pragma once
// A design colour as it applies to a widget: the appearance its palette stands for.
// Main thread only.

#include <QWidget>

#include "ui/design/AppColor.h"

namespace tavrin::ui::design {

inline QColor resolvedFor(const QWidget& widget, const AppColor& color) {
  return color.resolved(appearanceOf(widget.palette()));
}

}  // namespace tavrin::ui::design
