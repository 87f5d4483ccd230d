#pragma once
// What insertion reads and writes of the desktop, with our own windows answered through an
// element factory (on Linux, Qt's accessibility interfaces on our GUI thread) and every
// other application through `otherApplications` (the accessibility bus). A read of our own
// focused field then never goes out to the bus, whose answer would have to come from the
// main thread that is waiting for it. Our own elements' calls are timed and logged by the
// instrumentation. Main thread, as the interface.

#include <functional>

#include "foundation/AXCallInstrumentation.h"
#include "insertion/InsertionAccessibility.h"

namespace tavrin::insertion {

class OwnWindowAccessibility final : public InsertionAccessibility {
 public:
  // The process of the active window, asked before each focused-element read.
  using ActiveProcess = std::function<std::optional<int32_t>()>;

  struct Parts {
    InsertionAccessibility& otherApplications;
    foundation::AccessibilityElementFactory& ownElements;
    foundation::AXCallInstrumentation& instrumentation;
    ActiveProcess activeProcess;
    int32_t ownProcess = 0;
  };
  explicit OwnWindowAccessibility(Parts parts) : parts_(std::move(parts)) {}

  ElementRef focusedElement(std::string_view appOperation, std::string_view elementOperation) override;
  std::optional<int32_t> processId(const ElementRef& element) override;
  ValueRead readValue(const ElementRef& element, std::string_view operation) override;
  RangeRead readSelectedRange(const ElementRef& element, std::string_view operation) override;
  std::optional<std::string> readStringAttribute(const ElementRef& element, std::string_view attribute,
                                                 std::string_view operation) override;
  std::optional<std::string> readSelectedText(const ElementRef& element, std::string_view operation) override;
  bool setSelectedRange(const ElementRef& element, Utf16Range range, std::string_view operation) override;
  bool setSelectedText(const ElementRef& element, std::string_view text, std::string_view operation) override;
  bool focusElement(const ElementRef& element, std::string_view operation) override;
  bool sameElement(const ElementRef& a, const ElementRef& b) override;

 private:
  Parts parts_;
};

}  // namespace tavrin::insertion
