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
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorNoValue = -25212;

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

// Attribute names the elements answer to.
inline constexpr std::string_view kAXFocusedApplicationAttribute = "AXFocusedApplication";
inline constexpr std::string_view kAXFocusedUIElementAttribute = "AXFocusedUIElement";
inline constexpr std::string_view kAXFocusedWindowAttribute = "AXFocusedWindow";
inline constexpr std::string_view kAXRoleAttribute = "AXRole";
inline constexpr std::string_view kAXTitleAttribute = "AXTitle";
// Written true, makes the element the keyboard focus of its window.
inline constexpr std::string_view kAXFocusedAttribute = "AXFocused";
// An integer that stays the same for one element of this process while it lives.
inline constexpr std::string_view kAXIdentifierAttribute = "AXIdentifier";
inline constexpr std::string_view kAXValueAttribute = "AXValue";
inline constexpr std::string_view kAXSelectedTextAttribute = "AXSelectedText";
inline constexpr std::string_view kAXSelectedTextRangeAttribute = "AXSelectedTextRange";

// Where elements come from. Making one talks to no application: each answers only when its
// attributes are read, so those reads are the calls to time.
class AccessibilityElementFactory {
 public:
  virtual ~AccessibilityElementFactory() = default;
  // The desktop as a whole: its focused application and focused element.
  virtual AccessibilityElementPtr systemWide() = 0;
  // The application of a process: its focused element and focused window.
  virtual AccessibilityElementPtr application(std::int32_t pid) = 0;
};

}  // namespace tavrin::foundation
