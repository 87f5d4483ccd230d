#pragma once
// Our seam to other applications' user-interface elements: an element handle with
// attribute reads and writes and a bound on how long each may take. On Linux it is
// implemented on AT-SPI (every call on one dedicated thread) and, for our own windows, on
// Qt's accessibility interface; tests use fakes. Implementations are safe from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin::foundation {

// The status of an accessibility call: 0 for success.
using AXError = std::int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorCannotComplete = -25204;

struct AXTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AXTextRange&) const = default;
};

class AccessibilityElement;
using AccessibilityElementPtr = std::shared_ptr<AccessibilityElement>;
using AXValue =
    std::variant<std::monostate, bool, std::int64_t, std::string, AXTextRange, AccessibilityElementPtr>;

class AccessibilityElement {
 public:
  virtual ~AccessibilityElement() = default;
  // The process that owns the element; none when it cannot be read.
  virtual std::optional<std::int32_t> processIdentifier() const = 0;
  // Bounds each later call on this element on the accessibility side.
  virtual void setMessagingTimeout(std::chrono::milliseconds timeout) = 0;
  virtual AXError copyAttributeValue(std::string_view attribute, AXValue& value) = 0;
  virtual AXError setAttributeValue(std::string_view attribute, const AXValue& value) = 0;
};

}  // namespace tavrin::foundation
