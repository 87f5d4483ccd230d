#include "ui/pill/PillAccessibility.h"

#include <QGuiApplication>

#include "ui/pill/FloatingPillWindow.h"
#include "ui/pill/PillAnswerCard.h"
#include "ui/pill/PillCapture.h"
#include "ui/pill/PillContent.h"

namespace tavrin::ui::pill {

namespace {

constexpr const char* kPillName = "Tavrin";

// Qt asks about every object that takes the focus or changes, Qt WebEngine's too, whose
// classes carry no C++ type information: only Qt's own meta data may tell ours apart.
QAccessibleInterface* pillAccessibleFactory(const QString&, QObject* object) {
  if (auto* window = qobject_cast<FloatingPillWindow*>(object)) return new PillWindowAccessible(window);
  return nullptr;
}

// A capture says what it is doing, its progress text when it has one, and that it is an Ask.
PillSpokenText captureSpokenText(const PillModel& model) {
  const auto& inputs = model.inputs();
  const auto row = captureRow(model.view(), inputs);
  std::string name = row.statusMessage                                          ? *row.statusMessage
                     : model.view().renderedState == DisplayState::transcribing ? "Transcribing"
                                                                                : "Recording";
  const bool ask = captureIsCommandMode(model.view(), inputs) || isCommandDetectedWhileRecording(inputs);
  return {std::move(name), ask ? "Ask" : ""};
}

}  // namespace

PillSpokenText pillSpokenText(const PillModel& model) {
  const auto& inputs = model.inputs();
  const auto content = stateContent(model.view().renderedState, inputs);
  switch (content.kind) {
    case StateContent::Kind::errorCard:
      if (inputs.pillErrorState) return {inputs.pillErrorState->title, inputs.pillErrorState->body};
      break;
    case StateContent::Kind::answerCard: {
      const auto body =
          answerBody(inputs.assistantTurnAnswerState, inputs.assistantTurnFollowUpState, model.answerCard());
      const std::string title =
          inputs.assistantTurnAnswerState ? inputs.assistantTurnAnswerState->title : std::string("Ask");
      return {title, body.loading ? std::string("Generating Ask draft") : std::string()};
    }
    case StateContent::Kind::statusRow:
      return {content.row.text, {}};
    case StateContent::Kind::notice:
    case StateContent::Kind::spinner:
    case StateContent::Kind::loneWarning:
      if (!content.text.empty()) return {content.text, {}};
      break;
    case StateContent::Kind::capture:
      return captureSpokenText(model);
    case StateContent::Kind::restingGlyph:
      break;
  }
  return {kPillName, {}};
}

PillWindowAccessible::PillWindowAccessible(FloatingPillWindow* window) : QAccessibleObject(window) {}

QWindow* PillWindowAccessible::window() const { return static_cast<FloatingPillWindow*>(object()); }

QAccessibleInterface* PillWindowAccessible::parent() const {
  return QAccessible::queryAccessibleInterface(qGuiApp);
}

int PillWindowAccessible::childCount() const {
  return static_cast<FloatingPillWindow*>(object())->accessibleElements().count();
}

QAccessibleInterface* PillWindowAccessible::child(int index) const {
  return static_cast<FloatingPillWindow*>(object())->accessibleElements().at(index);
}

int PillWindowAccessible::indexOfChild(const QAccessibleInterface* child) const {
  return static_cast<FloatingPillWindow*>(object())->accessibleElements().indexOf(child);
}

QAccessibleInterface* PillWindowAccessible::childAt(int x, int y) const {
  // The topmost: the last in reading order whose rectangle holds the point.
  for (int i = childCount() - 1; i >= 0; --i)
    if (QAccessibleInterface* element = child(i); element->rect().contains(x, y)) return element;
  return nullptr;
}

QString PillWindowAccessible::text(QAccessible::Text kind) const {
  const auto spoken = pillSpokenText(static_cast<FloatingPillWindow*>(object())->model());
  if (kind == QAccessible::Name) return QString::fromStdString(spoken.name);
  if (kind == QAccessible::Description) return QString::fromStdString(spoken.description);
  return {};
}

QAccessible::State PillWindowAccessible::state() const {
  QAccessible::State state;
  const auto* pill = static_cast<FloatingPillWindow*>(object());
  state.invisible = !pill->isVisible();
  state.active = pill->isActive();
  return state;
}

QRect PillWindowAccessible::rect() const { return static_cast<FloatingPillWindow*>(object())->geometry(); }

void installPillAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(pillAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tavrin::ui::pill
