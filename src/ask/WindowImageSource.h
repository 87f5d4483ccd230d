#pragma once
// The seam to the desktop's windows for Ask screenshots: the on-screen window list front to
// back, the displays, and blocking captures of one window (its own contents) or of the
// screen under a window's rectangle. The X11 implementation is in src/platform/x11/; tests
// use fakes. Any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "ask/AskWindowSelection.h"
#include "insertion/DisplayImageSource.h"

namespace tavrin::ask {

class WindowImageSource {
 public:
  virtual ~WindowImageSource() = default;
  // None when the list cannot be read.
  virtual std::optional<std::vector<WindowDescription>> onScreenWindows() = 0;
  virtual std::vector<DisplayDescription> displays() = 0;
  virtual std::optional<std::uint32_t> mainDisplay() = 0;
  // The window's own picture, at most `maxDimension` pixels on its longer side. A failure's
  // stage `notFound` means the window is gone.
  virtual insertion::DisplayCaptureResult captureWindow(std::int64_t windowID, int maxDimension) = 0;
  // What the screen shows in the window's rectangle (covering windows included).
  virtual std::optional<insertion::ScreenImage> captureScreenUnderWindow(std::int64_t windowID,
                                                                         int maxDimension) = 0;
};

}  // namespace tavrin::ask
