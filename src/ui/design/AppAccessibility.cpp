#include "ui/design/AppAccessibility.h"

namespace tavrin::ui::design {

namespace {

// Qt asks once per class of the object's chain, most derived first; AppText has no meta
// class of its own, so the object itself is checked.
QAccessibleInterface* appAccessibleFactory(const QString&, QObject* object) {
  if (auto* text = dynamic_cast<AppText*>(object)) return new AppTextAccessible(text);
  return nullptr;
}

}  // namespace

AppTextAccessible::AppTextAccessible(AppText* text) : QAccessibleWidget(text, QAccessible::StaticText) {}

QString AppTextAccessible::text(QAccessible::Text kind) const {
  const auto* shown = static_cast<const AppText*>(widget());
  if (kind == QAccessible::Name)
    return shown->accessibleName().isEmpty() ? shown->text() : shown->accessibleName();
  return QAccessibleWidget::text(kind);
}

void installAppAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(appAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tavrin::ui::design
