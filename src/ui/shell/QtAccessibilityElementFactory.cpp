#include "ui/shell/QtAccessibilityElementFactory.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <future>

#include "foundation/AXCallInstrumentation.h"

namespace tavrin::ui::shell {
namespace {

using foundation::AccessibilityElement;
using foundation::AccessibilityElementPtr;
using foundation::AXError;
using foundation::AXTextRange;
using foundation::AXValue;

struct QtAXOutcome {
  AXError error = foundation::kAXErrorFailure;
  AXValue value;
};

// The desktop seen from our active window, our application, or one of its objects.
enum class QtElementKind { desktop, application, object };

// The names the accessibility bus gives these roles, so our windows read the same either way.
std::string qtAXRoleName(QAccessibleInterface& object) {
  switch (object.role()) {
    case QAccessible::EditableText:
      return object.state().passwordEdit ? "password text" : "text";
    case QAccessible::StaticText:
      return "label";
    case QAccessible::PushButton:
      return "push button";
    case QAccessible::CheckBox:
      return "check box";
    case QAccessible::RadioButton:
      return "radio button";
    case QAccessible::ComboBox:
      return "combo box";
    case QAccessible::List:
      return "list";
    case QAccessible::ListItem:
      return "list item";
    case QAccessible::Window:
      return "frame";
    case QAccessible::Dialog:
      return "dialog";
    case QAccessible::Application:
      return "application";
    default:
      return "unknown";
  }
}

QtAXOutcome qtAXText(const QString& text) { return {foundation::kAXErrorSuccess, text.toStdString()}; }

// The selection, or the caret as an empty one; UTF-16 offsets, as Qt counts.
std::pair<int, int> qtAXSelection(QAccessibleTextInterface& text) {
  int start = 0;
  int end = 0;
  if (text.selectionCount() > 0) {
    text.selection(0, &start, &end);
    return {std::min(start, end), std::max(start, end)};
  }
  start = text.cursorPosition();
  return {start, start};
}

class QtAccessibilityElement final : public AccessibilityElement,
                                     public std::enable_shared_from_this<QtAccessibilityElement> {
 public:
  QtAccessibilityElement(QtElementKind kind, std::int32_t pid, QAccessible::Id id = 0)
      : kind_(kind), pid_(pid), id_(id) {}

  std::optional<std::int32_t> processIdentifier() const override { return pid_; }

  void setMessagingTimeout(std::chrono::milliseconds timeout) override { timeoutMs_ = timeout.count(); }

  AXError copyAttributeValue(std::string_view attribute, AXValue& value) override {
    auto outcome = onGuiThread(
        [self = shared_from_this(), attribute = std::string(attribute)] { return self->read(attribute); });
    if (outcome.error == foundation::kAXErrorSuccess) value = std::move(outcome.value);
    return outcome.error;
  }

  AXError setAttributeValue(std::string_view attribute, const AXValue& value) override {
    return onGuiThread([self = shared_from_this(), attribute = std::string(attribute), value] {
             return self->write(attribute, value);
           })
        .error;
  }

 private:
  // Runs `job` on the GUI thread: at once there, else waiting at most the messaging time-out.
  QtAXOutcome onGuiThread(std::function<QtAXOutcome()> job) const {
    auto* application = QCoreApplication::instance();
    if (!application) return {foundation::kAXErrorCannotComplete, {}};
    if (QThread::currentThread() == application->thread()) return job();
    auto answer = std::make_shared<std::promise<QtAXOutcome>>();
    auto answered = answer->get_future();
    QMetaObject::invokeMethod(
        application, [answer, job = std::move(job)] { answer->set_value(job()); }, Qt::QueuedConnection);
    if (answered.wait_for(std::chrono::milliseconds(timeoutMs_.load())) != std::future_status::ready)
      return {foundation::kAXErrorCannotComplete, {}};
    return answered.get();
  }

  // GUI thread only, as every function below.
  QtAXOutcome read(std::string_view attribute) const {
    using namespace foundation;
    if (kind_ != QtElementKind::object) {
      if (attribute == kAXFocusedUIElementAttribute) return element(focusedObject());
      if (kind_ == QtElementKind::desktop && attribute == kAXFocusedApplicationAttribute)
        return {kAXErrorSuccess, std::make_shared<QtAccessibilityElement>(QtElementKind::application, pid_)};
      if (kind_ == QtElementKind::application && attribute == kAXFocusedWindowAttribute)
        return element(activeWindow());
      if (kind_ == QtElementKind::application && attribute == kAXRoleAttribute)
        return qtAXText("application");
      if (kind_ == QtElementKind::application && attribute == kAXTitleAttribute)
        return qtAXText(QGuiApplication::applicationDisplayName());
      return {kAXErrorAttributeUnsupported, {}};
    }
    QAccessibleInterface* object = QAccessible::accessibleInterface(id_);
    if (!object || !object->isValid()) return {};
    if (attribute == kAXRoleAttribute) return qtAXText(QString::fromStdString(qtAXRoleName(*object)));
    if (attribute == kAXTitleAttribute) return qtAXText(object->text(QAccessible::Name));
    if (attribute == kAXIdentifierAttribute) return {kAXErrorSuccess, static_cast<std::int64_t>(id_)};
    QAccessibleTextInterface* text = object->textInterface();
    if (!text || (attribute != kAXValueAttribute && attribute != kAXSelectedTextAttribute &&
                  attribute != kAXSelectedTextRangeAttribute))
      return {kAXErrorAttributeUnsupported, {}};
    if (attribute == kAXValueAttribute) return qtAXText(text->text(0, text->characterCount()));
    const auto [start, end] = qtAXSelection(*text);
    if (attribute == kAXSelectedTextAttribute) return qtAXText(text->text(start, end));
    return {kAXErrorSuccess, AXTextRange{start, end - start}};
  }

  QtAXOutcome write(std::string_view attribute, const AXValue& value) const {
    using namespace foundation;
    if (kind_ == QtElementKind::object && attribute == kAXFocusedAttribute) return focus(value);
    const bool isText = attribute == kAXSelectedTextAttribute;
    if (kind_ != QtElementKind::object || (!isText && attribute != kAXSelectedTextRangeAttribute))
      return {kAXErrorAttributeUnsupported, {}};
    if (isText ? !std::holds_alternative<std::string>(value) : !std::holds_alternative<AXTextRange>(value))
      return {kAXErrorIllegalArgument, {}};
    QAccessibleInterface* object = QAccessible::accessibleInterface(id_);
    QAccessibleTextInterface* text = object && object->isValid() ? object->textInterface() : nullptr;
    if (!text) return {kAXErrorAttributeUnsupported, {}};
    if (isText) {
      QAccessibleEditableTextInterface* editable = object->editableTextInterface();
      if (!editable) return {kAXErrorAttributeUnsupported, {}};
      const auto [start, end] = qtAXSelection(*text);
      editable->replaceText(start, end, QString::fromStdString(std::get<std::string>(value)));
      return {kAXErrorSuccess, {}};
    }
    const auto range = std::get<AXTextRange>(value);
    const int start = static_cast<int>(range.location);
    const int end = static_cast<int>(range.location + range.length);
    if (range.location < 0 || range.length < 0 || end > text->characterCount())
      return {kAXErrorIllegalArgument, {}};
    for (int index = text->selectionCount() - 1; index >= 0; --index) text->removeSelection(index);
    if (range.length == 0) {
      text->setCursorPosition(start);
    } else {
      text->addSelection(start, end);
    }
    return {kAXErrorSuccess, {}};
  }

  // Gives the object the keyboard through its own focus action.
  QtAXOutcome focus(const AXValue& value) const {
    if (value != AXValue(true)) return {foundation::kAXErrorIllegalArgument, {}};
    QAccessibleInterface* object = QAccessible::accessibleInterface(id_);
    QAccessibleActionInterface* actions = object && object->isValid() ? object->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()))
      return {foundation::kAXErrorAttributeUnsupported, {}};
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    return {foundation::kAXErrorSuccess, {}};
  }

  // The widget (or Qt Quick item) that has the keyboard, and the deepest child it names.
  static QAccessibleInterface* focusedObject() {
    QObject* focus = QApplication::focusWidget();
    if (!focus) focus = QGuiApplication::focusObject();
    QAccessibleInterface* object = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    for (int depth = 0; object && depth < 32; ++depth) {
      QAccessibleInterface* child = object->focusChild();
      if (!child || child == object) break;
      object = child;
    }
    return object;
  }

  static QAccessibleInterface* activeWindow() {
    if (QWidget* window = QApplication::activeWindow()) return QAccessible::queryAccessibleInterface(window);
    QWindow* window = QGuiApplication::focusWindow();
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
  }

  QtAXOutcome element(QAccessibleInterface* object) const {
    if (!object) return {foundation::kAXErrorNoValue, {}};
    return {foundation::kAXErrorSuccess, std::make_shared<QtAccessibilityElement>(
                                             QtElementKind::object, pid_, QAccessible::uniqueId(object))};
  }

  const QtElementKind kind_;
  const std::int32_t pid_;
  // The object's identity in Qt's registry: read again on each call, so a deleted widget
  // answers as gone rather than through a dangling pointer.
  const QAccessible::Id id_;
  std::atomic<std::chrono::milliseconds::rep> timeoutMs_{
      foundation::AXCallInstrumentation::kMessagingTimeout.count()};
};

}  // namespace

QtAccessibilityElementFactory::QtAccessibilityElementFactory(
    std::shared_ptr<foundation::AccessibilityElementFactory> otherProcesses, ActiveProcess activeProcess,
    std::int32_t ownProcess)
    : otherProcesses_(std::move(otherProcesses)),
      activeProcess_(std::move(activeProcess)),
      ownProcess_(ownProcess) {}

foundation::AccessibilityElementPtr QtAccessibilityElementFactory::systemWide() {
  if (activeProcess_ && activeProcess_() == ownProcess_)
    return std::make_shared<QtAccessibilityElement>(QtElementKind::desktop, ownProcess_);
  return otherProcesses_->systemWide();
}

foundation::AccessibilityElementPtr QtAccessibilityElementFactory::application(std::int32_t pid) {
  if (pid == ownProcess_)
    return std::make_shared<QtAccessibilityElement>(QtElementKind::application, ownProcess_);
  return otherProcesses_->application(pid);
}

}  // namespace tavrin::ui::shell
