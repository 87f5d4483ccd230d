#pragma once
// What context capture needs of the desktop besides accessibility: the active window, its
// application and icon, and the address of a browser's active tab. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "insertion/ApplicationIcon.h"

namespace tavrin::insertion {

struct ActiveWindow {
  // The desktop-file id the window names, else its WM_CLASS class.
  std::optional<std::string> appIdentity;
  std::optional<std::string> appName;
  int32_t pid = 0;
  std::optional<std::string> title;
  int64_t windowID = 0;
};

class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;
  // None when no window is active.
  virtual std::optional<ActiveWindow> activeWindow() = 0;
  // The icon a window names; none when it names none. Read apart from the window, since
  // only a key press needs it.
  virtual std::shared_ptr<const ApplicationIcon> windowIcon(int64_t) { return nullptr; }
};

// What a browser answered when asked for its active tab's address.
struct BrowserAddressReply {
  bool failed = false;
  std::optional<int64_t> errorNumber;
  std::optional<std::string> errorMessage;
  // The address as the browser gave it; none when it gave no text.
  std::optional<std::string> value;
};

class BrowserAddressSource {
 public:
  virtual ~BrowserAddressSource() = default;
  virtual BrowserAddressReply activeTabAddress(const ActiveWindow& window) = 0;
};

}  // namespace tavrin::insertion
