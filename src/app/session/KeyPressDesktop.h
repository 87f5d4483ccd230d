#pragma once
// What a shortcut press reads of the desktop: the active window with its application and
// icon, the focused element (for the secure-field check and the context), the browser's
// address, and the keystrokes and clipboard of the selection's copy fallback. The app
// shell gives the desktop's own; tests give the insertion fakes. Main executor only; the
// pieces outlive the app state.

#include <memory>
#include <optional>
#include <string>

#include "cleanup/AppCategory.h"
#include "insertion/ApplicationIcon.h"
#include "insertion/ClipboardManager.h"
#include "insertion/DesktopWindows.h"
#include "insertion/InsertionAccessibility.h"
#include "insertion/TextPasting.h"

namespace tavrin::app {

struct KeyPressDesktop {
  insertion::InsertionAccessibility& accessibility;
  insertion::DesktopWindows& windows;
  insertion::BrowserAddressSource& browsers;
  insertion::SyntheticKeystrokes& keystrokes;
  insertion::ClipboardManager& clipboard;
};

// The application in front at a press.
struct KeyPressApplication {
  std::optional<insertion::ActiveWindow> window;
  std::optional<std::string> bundleID;
  std::optional<std::string> name;
  cleanup::AppCategory category = cleanup::AppCategory::other;
  std::shared_ptr<const insertion::ApplicationIcon> icon;
};

}  // namespace tavrin::app
