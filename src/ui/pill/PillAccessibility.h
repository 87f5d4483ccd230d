#pragma once
// The pill as a screen reader meets it: its window is one element whose name and description
// are what the pill shows (an answer card's title and answer, an error card's title and body,
// a notice or status text), announced again when that changes. installPillAccessibility()
// adds the factory to Qt's accessibility once; the app shell calls it at start. Main thread.

#include <QAccessibleObject>
#include <string>

#include "ui/pill/PillModel.h"

namespace tavrin::ui::pill {

class FloatingPillWindow;

// What a screen reader hears of the pill: a name and a longer description (may be empty).
struct PillSpokenText {
  std::string name;
  std::string description;
  bool operator==(const PillSpokenText&) const = default;
};
PillSpokenText pillSpokenText(const PillModel& model);

class PillWindowAccessible final : public QAccessibleObject {
 public:
  explicit PillWindowAccessible(FloatingPillWindow* window);
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text kind) const override;
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override;
  QRect rect() const override;
};

void installPillAccessibility();

}  // namespace tavrin::ui::pill
