#pragma once
// The pill as a screen reader meets it. Its window is one element whose name and description
// say what the pill shows (a recording, the Ask card's title, an error's title and body, a
// notice or status text), announced again when that changes; inside it, one element for each
// part the last paint drew (PillElement): the buttons, pressed as a click presses them, the texts,
// and the Ask answer, read through its text. installPillAccessibility() adds the factory to Qt's
// accessibility once; each pill window calls it as it is made. Main thread.

#include <QAccessibleObject>
#include <string>

#include "ui/pill/PillModel.h"

namespace tavrin::ui::pill {

class FloatingPillWindow;

// What a screen reader hears of the pill: a name and a longer description (may be empty). The
// Ask answer itself is an element of its own, read through its text.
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
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QString text(QAccessible::Text kind) const override;
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override;
  QRect rect() const override;
};

void installPillAccessibility();

}  // namespace tavrin::ui::pill
