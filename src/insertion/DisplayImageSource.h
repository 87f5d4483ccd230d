#pragma once
// The seam to the desktop's screen contents: one blocking capture of one display. The X11
// implementation reads the root window over a RandR monitor (src/platform/x11/); tests use fakes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "insertion/ScreenImage.h"

namespace tavrin::insertion {

// Why a capture gave no picture. `listing` means the displays could not be read at all;
// `notFound` that there was no display to capture; `capture` that reading the pixels failed.
struct DisplayCaptureFailure {
  enum class Stage { listing, notFound, capture };
  Stage stage = Stage::capture;
  int code = 0;        // the desktop's own error number, 0 when it gave none
  std::string reason;  // a short text naming the failing facility
};

using DisplayCaptureResult = std::variant<ScreenImage, DisplayCaptureFailure>;

class DisplayImageSource {
 public:
  virtual ~DisplayImageSource() = default;
  // Captures the display named `displayID`; when no display has that name, the primary one;
  // else the first. The picture is at most `maxDimension` pixels on its longer side. Blocks
  // the calling thread; may be called from any thread.
  virtual DisplayCaptureResult captureDisplay(std::optional<std::uint32_t> displayID, int maxDimension) = 0;
};

}  // namespace tavrin::insertion
