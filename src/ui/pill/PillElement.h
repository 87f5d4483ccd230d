#pragma once
// A part of the pill as a screen reader meets it: a button it presses, a text it reads, or the
// Ask answer, read through its text. Each paint records the parts it drew visibly enough to be
// clicked or read, in canvas coordinates; the pill's accessibility shows them as the panel's
// elements. Main thread (painting on the scene graph's sync).

#include <QRectF>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace tavrin::ui::pill {

class PillModel;

// What a part is, by which its element stays the same while its label changes ("Copy",
// "Copied"). Declared in reading order: the cards above the pill, then the pill's own parts from
// its top to its bottom.
enum class PillPart {
  calloutText,
  calloutButton,
  calloutSecondaryButton,
  durationWarning,
  preview,
  statusRow,
  captureCancel,
  captureStop,
  errorDismiss,
  errorPrimary,
  previousAnswer,
  nextAnswer,
  closeAnswer,
  selectedText,
  requestText,
  screenNotice,
  enableScreenAccess,
  note,
  skeleton,
  answerText,
  voiceButton,
  copyAnswer,
  insertAnswer,
  doneAnswer,
  cancelFollowUp,
  followUpStatus,
  submitFollowUp,
};

enum class PillElementRole { button, text, answerText };

struct PillElement {
  PillPart part = PillPart::calloutText;
  int slot = 0;  // which one of a part drawn more than once (a callout's buttons)
  PillElementRole role = PillElementRole::text;
  std::string name;
  std::string description;
  QRectF rect;
  // False while scrolled out of the answer card's body.
  bool shown = true;
  // A button's action, and an expandable text's toggle: what a click on it does.
  std::function<void(PillModel&)> press;
  // An expandable text: whether it shows all of itself.
  std::optional<bool> expanded;
  // The answer while more of it is coming.
  bool busy = false;

  auto key() const { return std::tie(part, slot); }
  // Whether a screen reader hears of the difference (the rectangle and the action aside).
  bool soundsAlike(const PillElement& other) const {
    return std::tie(part, slot, role, name, description, shown, expanded, busy) ==
           std::tie(other.part, other.slot, other.role, other.name, other.description, other.shown,
                    other.expanded, other.busy);
  }
};

// A part's element with its identity, role, words and place; pressable, expandable or busy
// are set on it after.
inline PillElement makePillElement(PillPart part, PillElementRole role, std::string name,
                                   std::string description, const QRectF& rect) {
  PillElement element;
  element.part = part;
  element.role = role;
  element.name = std::move(name);
  element.description = std::move(description);
  element.rect = rect;
  return element;
}

}  // namespace tavrin::ui::pill
