#include "ui/design/AppAccessibility.h"

namespace tavrin::ui::design {

namespace {

// Qt asks about every object of the process, Qt WebEngine's too, whose classes carry no C++
// type information: only Qt's own meta data may tell an AppText apart.
QAccessibleInterface* appAccessibleFactory(const QString&, QObject* object) {
  if (auto* text = qobject_cast<AppText*>(object)) return new AppTextAccessible(text);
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
