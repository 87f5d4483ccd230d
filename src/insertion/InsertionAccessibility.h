#pragma once
// What insertion needs of the desktop's accessibility interface: the focused element,
// its process, value, selection, role and the writes that replace a selection or move
// focus. Ranges are UTF-16 units here; an implementation whose bus counts code points
// converts. Every call is bounded and reports failure as a value. Main thread (the
// implementation moves the calls to its own accessibility thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccessibilityElement.h"

namespace tavrin::insertion {

// One element of another application's accessibility tree; compared through the interface.
class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
};
using ElementRef = std::shared_ptr<const AccessibleElement>;

struct Utf16Range {
  int64_t location = 0;
  int64_t length = 0;
  bool operator==(const Utf16Range&) const = default;
};

// A value read: the string when the value is one; readable when the read itself succeeded.
struct ValueRead {
  std::optional<std::string> value;
  bool readable = false;
};

// A selection read: isRangeValue when the element holds a selection at all.
struct RangeRead {
  std::optional<Utf16Range> range;
  bool isRangeValue = false;
};

inline constexpr std::string_view kRoleAttribute = foundation::kAXRoleAttribute;
inline constexpr std::string_view kSubroleAttribute = "AXSubrole";

class InsertionAccessibility {
 public:
  virtual ~InsertionAccessibility() = default;

  // The focused element of the focused application; the two operation names label the two reads.
  virtual ElementRef focusedElement(std::string_view appOperation, std::string_view elementOperation) = 0;
  // The process that owns the element; none when it cannot be read.
  virtual std::optional<int32_t> processId(const ElementRef& element) = 0;
  virtual ValueRead readValue(const ElementRef& element, std::string_view operation) = 0;
  virtual RangeRead readSelectedRange(const ElementRef& element, std::string_view operation) = 0;
  // kRoleAttribute or kSubroleAttribute; none when unreadable or not a string.
  virtual std::optional<std::string> readStringAttribute(const ElementRef& element,
                                                         std::string_view attribute,
                                                         std::string_view operation) = 0;
  virtual std::optional<std::string> readSelectedText(const ElementRef& element,
                                                      std::string_view operation) = 0;
  virtual bool setSelectedRange(const ElementRef& element, Utf16Range range, std::string_view operation) = 0;
  // Replaces the selection (or inserts at the caret) with the text.
  virtual bool setSelectedText(const ElementRef& element, std::string_view text,
                               std::string_view operation) = 0;
  // Makes the element the focus of its application's window; true when the desktop accepted it.
  virtual bool focusElement(const ElementRef& element, std::string_view operation) = 0;
  virtual bool sameElement(const ElementRef& a, const ElementRef& b) = 0;
};

}  // namespace tavrin::insertion
