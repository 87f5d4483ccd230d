#pragma once
// Windows for Ask screenshots on X11, through XCB on a connection per call: the EWMH client
// list (stacking order reversed, so front first) with each window's process, type, opacity,
// root-relative bounds, name and desktop; RandR monitors as displays (a display ID names a
// monitor's first output); a window's own pixels from its Composite pixmap when a compositor
// redirects it, else from the window; and the root's pixels under a window. Any thread.

#include <string>

#include "ask/WindowImageSource.h"

namespace tavrin::platform {

class X11WindowImageSource final : public ask::WindowImageSource {
 public:
  explicit X11WindowImageSource(std::string displayName = {}) : displayName_(std::move(displayName)) {}

  std::optional<std::vector<ask::WindowDescription>> onScreenWindows() override;
  std::vector<ask::DisplayDescription> displays() override;
  std::optional<std::uint32_t> mainDisplay() override;
  insertion::DisplayCaptureResult captureWindow(std::int64_t windowID, int maxDimension) override;
  std::optional<insertion::ScreenImage> captureScreenUnderWindow(std::int64_t windowID,
                                                                 int maxDimension) override;

 private:
  std::string displayName_;
};

}  // namespace tavrin::platform
