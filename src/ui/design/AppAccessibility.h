#pragma once
// The accessible elements of the design system's drawn text: a screen reader meets an AppText
// (the account status, its notices, section texts) as a label whose name is the text shown,
// kept current as the text changes. installAppAccessibility() adds the factory to Qt's
// accessibility once; the app shell calls it before the first window shows. Main thread.

#include <QAccessibleWidget>

#include "ui/design/AppText.h"

namespace tavrin::ui::design {

class AppTextAccessible final : public QAccessibleWidget {
 public:
  explicit AppTextAccessible(AppText* text);
  // The name is the widget's accessible name when it has one, else the text shown.
  QString text(QAccessible::Text kind) const override;
};

void installAppAccessibility();

}  // namespace tavrin::ui::design
