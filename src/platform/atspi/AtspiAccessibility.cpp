#include "platform/atspi/AtspiAccessibility.h"

#include <atspi/atspi.h>

#include <cstring>

#include "platform/atspi/AtspiObjects.h"
#include "platform/atspi/AtspiSession.h"
#include "platform/atspi/AtspiThread.h"

namespace tavrin::platform {

using insertion::ElementRef;

namespace {

// One element of another application, released on the AT-SPI thread.
class AtspiElement final : public insertion::AccessibleElement {
 public:
  AtspiElement(AtspiAccessible* object, std::weak_ptr<AtspiThread> thread)
      : ref_(object, std::move(thread)) {}
  AtspiAccessible* object() const { return ref_.get(); }

 private:
  AtspiObjectRef ref_;
};

AtspiAccessible* objectOf(const ElementRef& element) {
  return static_cast<const AtspiElement&>(*element).object();
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<AtspiSession> session, ActiveProcess activeProcess,
                                       const foundation::AXCallInstrumentation& instrumentation)
    : session_(std::move(session)),
      activeProcess_(std::move(activeProcess)),
      instrumentation_(instrumentation) {}

template <class F>
auto AtspiAccessibility::timed(std::string_view operation, std::string_view attribute, F job) {
  auto start = std::chrono::steady_clock::now();
  auto result = session_->thread().call(std::move(job));
  double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  foundation::DiagnosticLog::Metadata metadata;
  if (!result) metadata["mainThreadAbandoned"] = "true";
  instrumentation_.reportSlowCall(
      operation, attribute,
      result ? foundation::kAXErrorSuccess : foundation::AXCallInstrumentation::kAbandonedCallError,
      std::move(metadata), !result, elapsedMs);
  return result;
}

ElementRef AtspiAccessibility::focusedElement(std::string_view, std::string_view elementOperation) {
  std::optional<int32_t> pid = activeProcess_ ? activeProcess_() : std::nullopt;
  auto found = timed(elementOperation, "AXFocusedUIElement",
                     [session = session_.get(), pid]() -> std::shared_ptr<const AtspiElement> {
                       AtspiAccessible* focused = session->focusedObject(pid);
                       if (!focused) return nullptr;
                       return std::make_shared<const AtspiElement>(focused, session->weakThread());
                     });
  return found ? *found : nullptr;
}

std::optional<int32_t> AtspiAccessibility::processId(const ElementRef& element) {
  auto pid = timed("paste.ax.process_id", "AXProcessIdentifier",
                   [object = objectOf(element), keep = element] { return atspi::processOf(object); });
  return pid ? *pid : std::nullopt;
}

insertion::ValueRead AtspiAccessibility::readValue(const ElementRef& element, std::string_view operation) {
  auto read = timed(operation, "AXValue", [object = objectOf(element), keep = element] {
    insertion::ValueRead result;
    result.value = atspi::text(object);
    result.readable = result.value.has_value();
    return result;
  });
  return read.value_or(insertion::ValueRead{});
}

insertion::RangeRead AtspiAccessibility::readSelectedRange(const ElementRef& element,
                                                           std::string_view operation) {
  auto read = timed(operation, "AXSelectedTextRange",
                    [object = objectOf(element), keep = element] { return atspi::selectedRange(object); });
  return read.value_or(insertion::RangeRead{});
}

std::optional<std::string> AtspiAccessibility::readStringAttribute(const ElementRef& element,
                                                                   std::string_view attribute,
                                                                   std::string_view operation) {
  // The bus has roles but no subroles.
  if (attribute != insertion::kRoleAttribute) return std::nullopt;
  auto role = timed(operation, attribute,
                    [object = objectOf(element), keep = element] { return atspi::roleName(object); });
  return role ? *role : std::nullopt;
}

std::optional<std::string> AtspiAccessibility::readSelectedText(const ElementRef& element,
                                                                std::string_view operation) {
  auto read = timed(operation, "AXSelectedText",
                    [object = objectOf(element), keep = element] { return atspi::selectedText(object); });
  return read ? *read : std::nullopt;
}

bool AtspiAccessibility::setSelectedRange(const ElementRef& element, insertion::Utf16Range range,
                                          std::string_view operation) {
  auto done = timed(operation, "AXSelectedTextRange", [object = objectOf(element), keep = element, range] {
    return atspi::setSelectedRange(object, range);
  });
  return done.value_or(false);
}

bool AtspiAccessibility::setSelectedText(const ElementRef& element, std::string_view inserted,
                                         std::string_view operation) {
  auto done = timed(operation, "AXSelectedText",
                    [object = objectOf(element), keep = element, inserted = std::string(inserted)] {
                      return atspi::replaceSelection(object, inserted);
                    });
  return done.value_or(false);
}

bool AtspiAccessibility::focusElement(const ElementRef& element, std::string_view operation) {
  auto done = timed(operation, "AXFocused", [object = objectOf(element), keep = element] {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    if (!component) return false;
    bool ok = atspi_component_grab_focus(component, nullptr);
    g_object_unref(component);
    return ok;
  });
  return done.value_or(false);
}

bool AtspiAccessibility::sameElement(const ElementRef& a, const ElementRef& b) {
  if (!a || !b) return a == b;
  auto same = timed(
      "paste.ax.same_element", "AXIdentifier", [x = objectOf(a), y = objectOf(b), keep = std::pair{a, b}] {
        if (x == y) return true;
        const AtspiObject& left = x->parent;
        const AtspiObject& right = y->parent;
        return left.app && right.app && std::strcmp(left.app->bus_name, right.app->bus_name) == 0 &&
               std::strcmp(left.path, right.path) == 0;
      });
  return same.value_or(false);
}

insertion::BrowserAddressReply AtspiAccessibility::activeTabAddress(const insertion::ActiveWindow& window) {
  auto reply = timed("context.ax.browser_url", "DocURL", [pid = window.pid] {
    insertion::BrowserAddressReply result;
    AtspiAccessible* app = atspi::applicationOf(pid);
    if (!app) {
      result.failed = true;
      result.errorMessage = "The browser exposes no accessibility tree";
      return result;
    }
    AtspiAccessible* document = atspi::findInTree(app, [](AtspiAccessible* node) {
      return atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_DOCUMENT_WEB && atspi::isShowing(node);
    });
    g_object_unref(app);
    if (!document) return result;
    if (AtspiDocument* iface = atspi_accessible_get_document_iface(document)) {
      GError* error = nullptr;
      gchar* attribute = const_cast<gchar*>("DocURL");
      result.value = atspi::takeString(atspi_document_get_document_attribute_value(iface, attribute, &error));
      if (error) {
        result.failed = true;
        result.errorNumber = error->code;
        result.errorMessage = error->message;
        g_error_free(error);
      }
      g_object_unref(iface);
    }
    g_object_unref(document);
    return result;
  });
  if (!reply) return {true, std::nullopt, std::string("The browser did not answer in time"), std::nullopt};
  return *reply;
}

}  // namespace tavrin::platform
