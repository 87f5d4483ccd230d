#include "ui/pill/PillAccessibleElements.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "platform/atspi/AccessibleTextPieces.h"

#include "ui/pill/FloatingPillWindow.h"
#include "ui/pill/PillAnswerCard.h"

namespace tavrin::ui::pill {

namespace {

QAccessible::Role accessibleRole(PillElementRole role) {
  switch (role) {
    case PillElementRole::button:
      return QAccessible::Button;
    case PillElementRole::text:
      return QAccessible::StaticText;
    case PillElementRole::answerText:
      return QAccessible::Paragraph;
  }
  return QAccessible::StaticText;
}

// The piece of the answer that an accessible text call asks for, with its range.
QString answerPiece(const QString& text, int offset, QAccessible::TextBoundaryType type,
                    platform::AccessibleTextStep step, int* startOffset, int* endOffset) {
  platform::AccessibleTextPiece piece = platform::accessibleTextPiece(text, offset, type, step);
  *startOffset = piece.start;
  *endOffset = piece.end;
  return std::move(piece.text);
}

// One part of the pill on the bus, looked up by what it is at every call: once the part is gone,
// the element answers as one that no longer exists. Any offset, index or point a caller sends is
// answered within the text's bounds (Qt's own pieces of a text would look for the sentence at the
// text's end for ever).
class PillElementAccessible final : public QAccessibleInterface,
                                    public QAccessibleActionInterface,
                                    public QAccessibleTextInterface {
 public:
  PillElementAccessible(FloatingPillWindow& window, PillPart part, int slot)
      : window_(&window), part_(part), slot_(slot) {}

  bool isValid() const override { return shownPart() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return window_.data(); }
  QAccessibleInterface* parent() const override {
    return window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    const PillElement* part = shownPart();
    if (!part) return {};
    if (kind == QAccessible::Name) return QString::fromStdString(part->name);
    if (kind == QAccessible::Description) return QString::fromStdString(part->description);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    const PillElement* part = shownPart();
    if (!part) return {};
    const QRect local = part->rect.toAlignedRect();
    return {window_->mapToGlobal(local.topLeft()), local.size()};
  }

  QAccessible::Role role() const override {
    const PillElement* part = shownPart();
    return part ? accessibleRole(part->role) : QAccessible::NoRole;
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    const PillElement* part = shownPart();
    if (!part) {
      state.invalid = true;
      return state;
    }
    state.offscreen = !part->shown;
    if (part->expanded) {
      state.expandable = true;
      state.expanded = *part->expanded;
      state.collapsed = !*part->expanded;
    }
    if (part->role == PillElementRole::answerText) {
      state.readOnly = true;
      state.multiLine = true;
      state.busy = part->busy;
    }
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    const PillElement* part = shownPart();
    if (!part) return nullptr;
    if (type == QAccessible::ActionInterface && part->press)
      return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::TextInterface && part->role == PillElementRole::answerText)
      return static_cast<QAccessibleTextInterface*>(this);
    return nullptr;
  }

  // What a click does, by its one action.
  QStringList actionNames() const override {
    const PillElement* part = shownPart();
    return part && part->press ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& name) override {
    const PillElement* part = shownPart();
    if (!part || !part->press || name != pressAction()) return;
    // A copy: the press may change what the pill shows.
    const PillElement pressed = *part;
    window_->sceneItem().pressElement(pressed);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // The answer's text. It has no caret and no selection of its own.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString all = answer();
    const int count = static_cast<int>(all.size());
    const int start = std::clamp(startOffset, 0, count);
    // A negative end reads to the end, as callers of the bus mean by -1.
    const int end = endOffset < 0 ? count : std::clamp(endOffset, start, count);
    return all.mid(start, end - start);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                           int* endOffset) const override {
    return answerPiece(answer(), offset, type, platform::AccessibleTextStep::before, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                          int* endOffset) const override {
    return answerPiece(answer(), offset, type, platform::AccessibleTextStep::after, startOffset, endOffset);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                       int* endOffset) const override {
    return answerPiece(answer(), offset, type, platform::AccessibleTextStep::at, startOffset, endOffset);
  }
  int characterCount() const override { return static_cast<int>(answer().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  const PillElement* shownPart() const {
    return window_ ? window_->accessibleElements().part(part_, slot_) : nullptr;
  }
  QString answer() const { return window_ ? window_->accessibleElements().answerText() : QString(); }

  QPointer<FloatingPillWindow> window_;
  PillPart part_;
  int slot_;
};

}  // namespace

PillAccessibleElements::PillAccessibleElements(FloatingPillWindow& window) : window_(window) {}

PillAccessibleElements::~PillAccessibleElements() {
  for (const Entry& entry : entries_) QAccessible::deleteAccessibleInterface(entry.id);
}

void PillAccessibleElements::follow(const std::vector<PillElement>& parts) {
  const bool announcing = QAccessible::isActive();
  const auto drawn = [&](const Entry& entry) {
    return std::ranges::any_of(parts,
                               [&](const PillElement& part) { return part.key() == entry.part.key(); });
  };
  // A part gone is told while its element still answers, then let go.
  if (announcing)
    for (const Entry& entry : entries_)
      if (!drawn(entry)) {
        QAccessibleEvent gone(QAccessible::accessibleInterface(entry.id), QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
      }
  std::vector<Entry> next;
  std::vector<std::pair<PillElement, std::size_t>> kept;  // as it was, and where it is now
  std::vector<std::size_t> created;
  for (const PillElement& part : parts) {
    const auto found = std::ranges::find_if(
        entries_, [&](const Entry& entry) { return entry.id != 0 && entry.part.key() == part.key(); });
    if (found != entries_.end()) {
      kept.emplace_back(found->part, next.size());
      next.push_back({part, std::exchange(found->id, 0)});
    } else {
      created.push_back(next.size());
      next.push_back({part, QAccessible::registerAccessibleInterface(
                                new PillElementAccessible(window_, part.part, part.slot))});
    }
  }
  for (const Entry& entry : entries_)
    if (entry.id != 0) QAccessible::deleteAccessibleInterface(entry.id);
  entries_ = std::move(next);
  if (!announcing) return;
  for (const std::size_t index : created) {
    const Entry& entry = entries_[index];
    // A new answer is told whole once it is complete.
    if (entry.part.role == PillElementRole::answerText)
      announcedAnswer_ = entry.part.busy ? QString() : answerText();
    QAccessibleEvent added(QAccessible::accessibleInterface(entry.id), QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&added);
  }
  for (const auto& [before, index] : kept) announce(before, entries_[index]);
}

void PillAccessibleElements::announce(const PillElement& before, const Entry& now) {
  QAccessibleInterface* element = QAccessible::accessibleInterface(now.id);
  const PillElement& part = now.part;
  if (before.name != part.name) {
    QAccessibleEvent named(element, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
  }
  if (before.description != part.description) {
    QAccessibleEvent described(element, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
  }
  QAccessible::State changed;
  changed.offscreen = before.shown != part.shown;
  changed.expanded = changed.collapsed = before.expanded != part.expanded;
  changed.busy = before.busy != part.busy;
  if (!(changed == QAccessible::State())) {
    QAccessibleStateChangeEvent stateChanged(element, changed);
    QAccessible::updateAccessibility(&stateChanged);
  }
  // The answer is told once complete, not with every piece streamed into it.
  if (part.role != PillElementRole::answerText || part.busy) return;
  QString text = answerText();
  if (text == announcedAnswer_) return;
  QAccessibleTextUpdateEvent updated(element, 0, announcedAnswer_, text);
  QAccessible::updateAccessibility(&updated);
  announcedAnswer_ = std::move(text);
}

QAccessibleInterface* PillAccessibleElements::at(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return QAccessible::accessibleInterface(entries_[static_cast<std::size_t>(index)].id);
}

int PillAccessibleElements::indexOf(const QAccessibleInterface* element) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (QAccessible::accessibleInterface(entries_[i].id) == element) return static_cast<int>(i);
  return -1;
}

const PillElement* PillAccessibleElements::part(PillPart part, int slot) const {
  for (const Entry& entry : entries_)
    if (entry.part.part == part && entry.part.slot == slot) return &entry.part;
  return nullptr;
}

QString PillAccessibleElements::answerText() const {
  const PillModel& model = window_.model();
  const auto& answer = model.inputs().assistantTurnAnswerState;
  const int index = model.answerCard().messageIndex;
  const auto source = shownAnswerSource(answer, index);
  if (!source) return {};
  // Read again only when the answer shown changed since the last call.
  if (*source->text != answerSource_ || source->kind != answerKind_) {
    answerSource_ = *source->text;
    answerKind_ = source->kind;
    answerText_ = QString::fromStdString(answerCopyText(answer, index).value_or(""));
  }
  return answerText_;
}

}  // namespace tavrin::ui::pill
