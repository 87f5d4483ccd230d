#pragma once
// The insertion area's accessibility interface on AT-SPI: the focused element (from focus
// events, else found by searching the active window's application for the focused
// state), text, selection and caret through the Text interface, insertion through
// EditableText, roles for the secure-input guard, and the address of a browser's active
// tab. Offsets on the bus count code points; they are converted to UTF-16 units here.
// Every call runs on the AT-SPI thread, bounded by the bus's 0.5 s time-out and a 500 ms
// wait of the caller, and is reported as slow or timed out under the caller's operation
// name. Public calls: any other thread.

#include <functional>
#include <memory>
#include <optional>

#include "foundation/AXCallInstrumentation.h"
#include "insertion/DesktopWindows.h"
#include "insertion/InsertionAccessibility.h"

namespace tavrin::platform {

class AtspiSession;

class AtspiAccessibility final : public insertion::InsertionAccessibility,
                                 public insertion::BrowserAddressSource {
 public:
  // The process of the active window, asked on the caller's thread before each search.
  using ActiveProcess = std::function<std::optional<int32_t>()>;
  // Slow calls are reported through the instrumentation, which must outlive this object.
  AtspiAccessibility(std::shared_ptr<AtspiSession> session, ActiveProcess activeProcess,
                     const foundation::AXCallInstrumentation& instrumentation);

  insertion::ElementRef focusedElement(std::string_view appOperation,
                                       std::string_view elementOperation) override;
  std::optional<int32_t> processId(const insertion::ElementRef& element) override;
  insertion::ValueRead readValue(const insertion::ElementRef& element, std::string_view operation) override;
  insertion::RangeRead readSelectedRange(const insertion::ElementRef& element,
                                         std::string_view operation) override;
  std::optional<std::string> readStringAttribute(const insertion::ElementRef& element,
                                                 std::string_view attribute,
                                                 std::string_view operation) override;
  std::optional<std::string> readSelectedText(const insertion::ElementRef& element,
                                              std::string_view operation) override;
  bool setSelectedRange(const insertion::ElementRef& element, insertion::Utf16Range range,
                        std::string_view operation) override;
  bool setSelectedText(const insertion::ElementRef& element, std::string_view text,
                       std::string_view operation) override;
  bool focusElement(const insertion::ElementRef& element, std::string_view operation) override;
  bool sameElement(const insertion::ElementRef& a, const insertion::ElementRef& b) override;

  insertion::BrowserAddressReply activeTabAddress(const insertion::ActiveWindow& window) override;

 private:
  // Runs the job on the AT-SPI thread and reports how long it took.
  template <class F>
  auto timed(std::string_view operation, std::string_view attribute, F job);

  std::shared_ptr<AtspiSession> session_;
  ActiveProcess activeProcess_;
  const foundation::AXCallInstrumentation& instrumentation_;
};

}  // namespace tavrin::platform
