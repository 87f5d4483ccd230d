#pragma once
// The elements inside the pill's window, one per part the last paint drew (PillElement): the
// buttons, which a screen reader presses as a click presses them, the texts, and the Ask answer,
// read through its text. A part keeps its element, and its place on the bus, while it stays; the
// bus hears of parts that come and go (children changed) and of what changes in them (name,
// description, state, the answer's text). Main thread.

#include <QAccessible>
#include <string>
#include <vector>

#include "ui/pill/PillElement.h"
#include "ui/pill/PillModel.h"

namespace tavrin::ui::pill {

class FloatingPillWindow;

class PillAccessibleElements {
 public:
  explicit PillAccessibleElements(FloatingPillWindow& window);
  ~PillAccessibleElements();
  PillAccessibleElements(const PillAccessibleElements&) = delete;
  PillAccessibleElements& operator=(const PillAccessibleElements&) = delete;

  // Takes the parts drawn now (none while the window is hidden) and announces what changed.
  void follow(const std::vector<PillElement>& parts);
  int count() const { return static_cast<int>(entries_.size()); }
  // The element at `index`; none out of range.
  QAccessibleInterface* at(int index) const;
  // -1 for an interface that is none of them.
  int indexOf(const QAccessibleInterface* element) const;
  // The part an element shows; none once it is gone.
  const PillElement* part(PillPart part, int slot) const;
  // The shown answer as a screen reader reads it: what Copy copies.
  QString answerText() const;

 private:
  struct Entry {
    PillElement part;
    QAccessible::Id id = 0;
  };
  void announce(const PillElement& before, const Entry& now);

  FloatingPillWindow& window_;
  std::vector<Entry> entries_;
  // The answer's text as the bus was last told it; its source and plain form, kept while the
  // shown answer stays the same.
  QString announcedAnswer_;
  mutable std::string answerSource_;
  mutable backend::TavrinAskDraftKind answerKind_ = backend::TavrinAskDraftKind::draft;
  mutable QString answerText_;
};

}  // namespace tavrin::ui::pill
