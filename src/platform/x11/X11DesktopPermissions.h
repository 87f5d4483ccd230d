#pragma once
// The honest answers an X11 desktop gives to the app state's permission queries. There is no
// grant to ask for: what the session offers decides, and a request is the same check.
// - Accessibility: an X11 session as the hotkey listener judges it, plus XTEST for pasting.
// - Screen capture: the root window's pixels are readable (never under Wayland, whose
//   windows the X root does not show).
// Each query opens a short connection of its own; any thread.

#include "app/desktop/DesktopSeams.h"

namespace tavrin::platform {

class X11AccessibilityTrust final : public app::AccessibilityTrust {
 public:
  bool isProcessTrusted() const override;
  std::string refusalReason() const override;
};

class X11ScreenCapturePermission final : public app::ScreenCapturePermissionProviding {
 public:
  bool preflight() const override;
};

}  // namespace tavrin::platform
