#pragma once
// Reads and writes on AT-SPI objects shared by our accessibility facilities: the focused
// object, an application's tree, text, selection and its replacement. Offsets on the bus
// count code points; ranges here are UTF-16 units. Every function but the reference's
// release runs on the AT-SPI thread; objects returned carry a reference of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "insertion/InsertionAccessibility.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace tavrin::platform {

class AtspiThread;

// Holds one reference to an AT-SPI object and gives it back on the AT-SPI thread.
class AtspiObjectRef {
 public:
  AtspiObjectRef(AtspiAccessible* adopted, std::weak_ptr<AtspiThread> thread)
      : object_(adopted), thread_(std::move(thread)) {}
  ~AtspiObjectRef();
  AtspiObjectRef(const AtspiObjectRef&) = delete;
  AtspiObjectRef& operator=(const AtspiObjectRef&) = delete;
  AtspiAccessible* get() const { return object_; }

 private:
  AtspiAccessible* object_;
  std::weak_ptr<AtspiThread> thread_;
};

namespace atspi {

using insertion::RangeRead;
using insertion::Utf16Range;

// Takes ownership of a GLib string.
std::optional<std::string> takeString(char* text);
std::optional<std::int32_t> processOf(AtspiAccessible* object);
bool isFocused(AtspiAccessible* object);
bool isShowing(AtspiAccessible* object);
// The first node of the tree (depth first, bounded) the predicate accepts.
AtspiAccessible* findInTree(AtspiAccessible* root, const std::function<bool(AtspiAccessible*)>& accept);
// None when the process has no accessible tree.
AtspiAccessible* applicationOf(std::int32_t pid);
// The application's active window, else its first showing one.
AtspiAccessible* activeWindowOf(AtspiAccessible* application);

std::optional<std::string> roleName(AtspiAccessible* object);
std::optional<std::string> name(AtspiAccessible* object);
std::optional<std::string> toolkitName(AtspiAccessible* object);

// The whole text; none without a Text interface or when the read fails.
std::optional<std::string> text(AtspiAccessible* object);
// The selection, or the caret as an empty one.
RangeRead selectedRange(AtspiAccessible* object);
std::optional<std::string> selectedText(AtspiAccessible* object);
bool setSelectedRange(AtspiAccessible* object, Utf16Range range);
// Replaces the selection (or inserts at the caret) through the EditableText interface.
bool replaceSelection(AtspiAccessible* object, std::string_view inserted);
bool hasTextInterface(AtspiAccessible* object);

}  // namespace atspi
}  // namespace tavrin::platform
