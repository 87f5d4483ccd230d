#include "platform/atspi/AtspiElementFactory.h"

#include <atspi/atspi.h>

#include <atomic>

#include "platform/atspi/AtspiObjects.h"
#include "platform/atspi/AtspiSession.h"
#include "platform/atspi/AtspiThread.h"

namespace tavrin::platform {

using namespace foundation;

namespace {

struct Outcome {
  AXError error = kAXErrorFailure;
  AXValue value;
};

enum class Kind { systemWide, application, object };

bool isTextAttribute(std::string_view attribute) {
  return attribute == kAXValueAttribute || attribute == kAXSelectedTextAttribute ||
         attribute == kAXSelectedTextRangeAttribute;
}

bool readable(Kind kind, std::string_view attribute) {
  if (kind == Kind::systemWide)
    return attribute == kAXFocusedApplicationAttribute || attribute == kAXFocusedUIElementAttribute;
  if (kind == Kind::application &&
      (attribute == kAXFocusedUIElementAttribute || attribute == kAXFocusedWindowAttribute))
    return true;
  return attribute == kAXRoleAttribute || attribute == kAXTitleAttribute || isTextAttribute(attribute);
}

bool writable(Kind kind, std::string_view attribute) {
  return kind == Kind::object &&
         (attribute == kAXSelectedTextAttribute || attribute == kAXSelectedTextRangeAttribute);
}

Outcome textOutcome(std::optional<std::string> text) {
  if (!text) return {};
  return {kAXErrorSuccess, std::move(*text)};
}

// One element: the desktop, an application found by its process on each call, or an
// object of the bus held by reference.
class AtspiAccessibilityElement final : public AccessibilityElement,
                                        public std::enable_shared_from_this<AtspiAccessibilityElement> {
 public:
  AtspiAccessibilityElement(Kind kind, std::weak_ptr<AtspiSession> session, std::optional<std::int32_t> pid,
                            std::unique_ptr<AtspiObjectRef> object = nullptr)
      : kind_(kind), session_(std::move(session)), pid_(pid), object_(std::move(object)) {}

  std::optional<std::int32_t> processIdentifier() const override {
    return kind_ == Kind::systemWide ? std::nullopt : pid_;
  }

  void setMessagingTimeout(std::chrono::milliseconds timeout) override { timeoutMs_ = timeout.count(); }

  AXError copyAttributeValue(std::string_view attribute, AXValue& value) override {
    if (!readable(kind_, attribute)) return kAXErrorAttributeUnsupported;
    auto outcome = onThread([self = shared_from_this(), attribute = std::string(attribute)](
                                AtspiSession& session) { return self->read(session, attribute); });
    if (outcome.error == kAXErrorSuccess) value = std::move(outcome.value);
    return outcome.error;
  }

  AXError setAttributeValue(std::string_view attribute, const AXValue& value) override {
    if (!writable(kind_, attribute)) return kAXErrorAttributeUnsupported;
    const bool isText = attribute == kAXSelectedTextAttribute;
    if (isText ? !std::holds_alternative<std::string>(value) : !std::holds_alternative<AXTextRange>(value))
      return kAXErrorIllegalArgument;
    return onThread([object = object_->get(), self = shared_from_this(), isText, value](AtspiSession&) {
             bool done = isText ? atspi::replaceSelection(object, std::get<std::string>(value))
                                : atspi::setSelectedRange(object, {std::get<AXTextRange>(value).location,
                                                                   std::get<AXTextRange>(value).length});
             return Outcome{done ? kAXErrorSuccess : kAXErrorFailure, {}};
           })
        .error;
  }

 private:
  // Runs the job on the AT-SPI thread under this element's messaging time-out.
  template <class F>
  Outcome onThread(F job) {
    auto session = session_.lock();
    if (!session) return {kAXErrorCannotComplete, {}};
    // The job holds the session only by address: the session outlives every job it runs.
    auto outcome = session->thread().callWithBusTimeout(
        std::chrono::milliseconds(timeoutMs_.load()),
        [raw = session.get(), job = std::move(job)]() mutable { return job(*raw); });
    return outcome ? std::move(*outcome) : Outcome{kAXErrorCannotComplete, {}};
  }

  // AT-SPI thread only.
  Outcome read(AtspiSession& session, std::string_view attribute) const {
    if (kind_ == Kind::systemWide) {
      if (attribute == kAXFocusedUIElementAttribute) return element(session, session.focusedObject(pid_));
      return focusedApplication(session);
    }
    if (kind_ == Kind::object) return readOf(object_->get(), attribute);
    if (attribute == kAXFocusedUIElementAttribute) return element(session, session.focusedObject(pid_));
    AtspiAccessible* application = atspi::applicationOf(*pid_);
    if (!application) return {};
    Outcome outcome = attribute == kAXFocusedWindowAttribute
                          ? element(session, atspi::activeWindowOf(application))
                          : readOf(application, attribute);
    g_object_unref(application);
    return outcome;
  }

  // The application of the active process, else of the element that has the focus.
  Outcome focusedApplication(AtspiSession& session) const {
    std::optional<std::int32_t> pid = pid_;
    if (!pid) {
      AtspiAccessible* focused = session.focusedObject(std::nullopt);
      if (!focused) return {kAXErrorNoValue, {}};
      pid = atspi::processOf(focused);
      g_object_unref(focused);
    }
    AtspiAccessible* application = pid ? atspi::applicationOf(*pid) : nullptr;
    if (!application) return {kAXErrorNoValue, {}};
    g_object_unref(application);
    return {kAXErrorSuccess, std::make_shared<AtspiAccessibilityElement>(Kind::application, session_, pid)};
  }

  // Adopts the object's reference.
  Outcome element(AtspiSession& session, AtspiAccessible* object) const {
    if (!object) return {kAXErrorNoValue, {}};
    auto pid = atspi::processOf(object);
    return {kAXErrorSuccess,
            std::make_shared<AtspiAccessibilityElement>(
                Kind::object, session_, pid, std::make_unique<AtspiObjectRef>(object, session.weakThread()))};
  }

  static Outcome readOf(AtspiAccessible* object, std::string_view attribute) {
    if (attribute == kAXRoleAttribute) return textOutcome(atspi::roleName(object));
    if (attribute == kAXTitleAttribute) return textOutcome(atspi::name(object));
    if (!atspi::hasTextInterface(object)) return {kAXErrorAttributeUnsupported, {}};
    if (attribute == kAXValueAttribute) return textOutcome(atspi::text(object));
    if (attribute == kAXSelectedTextAttribute) return textOutcome(atspi::selectedText(object));
    auto read = atspi::selectedRange(object);
    if (!read.range) return {};
    return {kAXErrorSuccess, AXTextRange{read.range->location, read.range->length}};
  }

  const Kind kind_;
  const std::weak_ptr<AtspiSession> session_;
  // The desktop's: the active process when it was made, if known.
  const std::optional<std::int32_t> pid_;
  const std::unique_ptr<AtspiObjectRef> object_;
  std::atomic<std::chrono::milliseconds::rep> timeoutMs_{AtspiThread::kCallBound.count()};
};

}  // namespace

AtspiElementFactory::AtspiElementFactory(const std::shared_ptr<AtspiSession>& session,
                                         ActiveProcess activeProcess)
    : session_(session), activeProcess_(std::move(activeProcess)) {}

AccessibilityElementPtr AtspiElementFactory::systemWide() {
  return std::make_shared<AtspiAccessibilityElement>(Kind::systemWide, session_,
                                                     activeProcess_ ? activeProcess_() : std::nullopt);
}

AccessibilityElementPtr AtspiElementFactory::application(std::int32_t pid) {
  return std::make_shared<AtspiAccessibilityElement>(Kind::application, session_, pid);
}

}  // namespace tavrin::platform
