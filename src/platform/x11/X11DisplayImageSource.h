#pragma once
// Screen pictures on X11: the root window's pixels over one RandR monitor, read with XCB on
// a connection of the calling thread's own. Under Wayland the X root shows no Wayland
// windows, so what this reads there looks blank.

#include <string>

#include "insertion/DisplayImageSource.h"

namespace tavrin::platform {

class X11DisplayImageSource final : public insertion::DisplayImageSource {
 public:
  // `displayName` empty: $DISPLAY. A display ID names a RandR output (its XID).
  explicit X11DisplayImageSource(std::string displayName = {}) : displayName_(std::move(displayName)) {}

  insertion::DisplayCaptureResult captureDisplay(std::optional<std::uint32_t> displayID,
                                                 int maxDimension) override;

 private:
  std::string displayName_;
};

}  // namespace tavrin::platform
