#include "insertion/OwnWindowAccessibility.h"

namespace tavrin::insertion {
namespace {

// One element of our own windows, as the element factory made it.
class OwnWindowElement final : public AccessibleElement {
 public:
  explicit OwnWindowElement(foundation::AccessibilityElementPtr element) : element(std::move(element)) {}
  const foundation::AccessibilityElementPtr element;
};

// Ours, or null for an element of another application.
const foundation::AccessibilityElementPtr* ownWindowElementOf(const ElementRef& element) {
  const auto* own = dynamic_cast<const OwnWindowElement*>(element.get());
  return own ? &own->element : nullptr;
}

}  // namespace

ElementRef OwnWindowAccessibility::focusedElement(std::string_view appOperation,
                                                  std::string_view elementOperation) {
  if (!parts_.activeProcess || parts_.activeProcess() != parts_.ownProcess)
    return parts_.otherApplications.focusedElement(appOperation, elementOperation);
  auto& timed = parts_.instrumentation;
  const auto application = timed.copyAttributeValue<foundation::AccessibilityElementPtr>(
      parts_.ownElements.systemWide(), foundation::kAXFocusedApplicationAttribute, appOperation);
  if (!application || !*application) return nullptr;
  auto focused = timed.copyAttributeValue<foundation::AccessibilityElementPtr>(
      *application, foundation::kAXFocusedUIElementAttribute, elementOperation);
  if (!focused || !*focused) return nullptr;
  return std::make_shared<const OwnWindowElement>(std::move(*focused));
}

std::optional<int32_t> OwnWindowAccessibility::processId(const ElementRef& element) {
  const auto* own = ownWindowElementOf(element);
  return own ? (*own)->processIdentifier() : parts_.otherApplications.processId(element);
}

ValueRead OwnWindowAccessibility::readValue(const ElementRef& element, std::string_view operation) {
  const auto* own = ownWindowElementOf(element);
  if (!own) return parts_.otherApplications.readValue(element, operation);
  const auto value =
      parts_.instrumentation.copyAttributeValue(*own, foundation::kAXValueAttribute, operation);
  if (!value) return {};
  const auto* text = std::get_if<std::string>(&*value);
  return {text ? std::optional(*text) : std::nullopt, true};
}

RangeRead OwnWindowAccessibility::readSelectedRange(const ElementRef& element, std::string_view operation) {
  const auto* own = ownWindowElementOf(element);
  if (!own) return parts_.otherApplications.readSelectedRange(element, operation);
  const auto range = parts_.instrumentation.copyAttributeValue<foundation::AXTextRange>(
      *own, foundation::kAXSelectedTextRangeAttribute, operation);
  if (!range) return {};
  return {Utf16Range{range->location, range->length}, true};
}

std::optional<std::string> OwnWindowAccessibility::readStringAttribute(const ElementRef& element,
                                                                       std::string_view attribute,
                                                                       std::string_view operation) {
  const auto* own = ownWindowElementOf(element);
  if (!own) return parts_.otherApplications.readStringAttribute(element, attribute, operation);
  return parts_.instrumentation.copyAttributeValue<std::string>(*own, attribute, operation);
}

std::optional<std::string> OwnWindowAccessibility::readSelectedText(const ElementRef& element,
                                                                    std::string_view operation) {
  const auto* own = ownWindowElementOf(element);
  if (!own) return parts_.otherApplications.readSelectedText(element, operation);
  return parts_.instrumentation.copyAttributeValue<std::string>(*own, foundation::kAXSelectedTextAttribute,
                                                                operation);
}

bool OwnWindowAccessibility::setSelectedRange(const ElementRef& element, Utf16Range range,
                                              std::string_view operation) {
  const auto* own = ownWindowElementOf(element);
  if (!own) return parts_.otherApplications.setSelectedRange(element, range, operation);
  return parts_.instrumentation.setAttributeValue(*own, foundation::kAXSelectedTextRangeAttribute,
                                                  foundation::AXTextRange{range.location, range.length},
                                                  operation) == foundation::kAXErrorSuccess;
}

bool OwnWindowAccessibility::setSelectedText(const ElementRef& element, std::string_view text,
                                             std::string_view operation) {
  const auto* own = ownWindowElementOf(element);
  if (!own) return parts_.otherApplications.setSelectedText(element, text, operation);
  return parts_.instrumentation.setAttributeValue(*own, foundation::kAXSelectedTextAttribute,
                                                  std::string(text),
                                                  operation) == foundation::kAXErrorSuccess;
}

bool OwnWindowAccessibility::focusElement(const ElementRef& element, std::string_view operation) {
  const auto* own = ownWindowElementOf(element);
  if (!own) return parts_.otherApplications.focusElement(element, operation);
  return parts_.instrumentation.setAttributeValue(*own, foundation::kAXFocusedAttribute, true, operation) ==
         foundation::kAXErrorSuccess;
}

bool OwnWindowAccessibility::sameElement(const ElementRef& a, const ElementRef& b) {
  const auto* ownA = ownWindowElementOf(a);
  const auto* ownB = ownWindowElementOf(b);
  if (!ownA && !ownB) return parts_.otherApplications.sameElement(a, b);
  if (!ownA || !ownB) return false;
  const auto identity = [this](const foundation::AccessibilityElementPtr& element) {
    return parts_.instrumentation.copyAttributeValue<std::int64_t>(
        element, foundation::kAXIdentifierAttribute, "paste.ax.same_element");
  };
  const auto left = identity(*ownA);
  return left && left == identity(*ownB);
}

}  // namespace tavrin::insertion
