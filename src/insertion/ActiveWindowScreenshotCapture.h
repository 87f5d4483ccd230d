#pragma once
// Screen pictures for the screen-context check and the Ask assistant: a display captured within
// a time limit, and the test that tells a real picture from a blank one (what a desktop that
// withholds its contents hands out). Failures are logged under "compose" and end in no image.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/LogWriter.h"
#include "insertion/DisplayImageSource.h"
#include "insertion/ScreenImage.h"
#include "runtime/Executor.h"
#include "runtime/Task.h"

namespace tavrin::insertion {

class ActiveWindowScreenshotCapture {
 public:
  static constexpr int kMaxCaptureDimension = 2048;
  static constexpr std::chrono::nanoseconds kCaptureTimeLimit{650'000'000};

  // Captures `displayID` through `source` on `background`. No image when the capture fails or
  // has not finished within kCaptureTimeLimit (measured on the awaiting task's executor; a
  // capture that finishes later is dropped).
  static runtime::Task<std::optional<ScreenImage>> captureDisplayImage(
      std::shared_ptr<DisplayImageSource> source, runtime::Executor& background,
      std::optional<std::uint32_t> displayID, foundation::LogWriter log);

  // Runs `capture` on `background`; no image when it gives none or has not finished within
  // `limit` (measured on the awaiting task's executor; a late picture is dropped).
  static runtime::Task<std::optional<ScreenImage>> captureWithin(
      runtime::Executor& background, std::chrono::nanoseconds limit,
      std::function<std::optional<ScreenImage>()> capture);

  // True when the picture, drawn into a 96 x 96 thumbnail, has 460 or fewer pixels with an
  // alpha of 9 or more, or when those pixels' luminance spans less than 4 and its standard
  // deviation is below 1.5.
  static bool looksBlank(const ScreenImage& image);
};

}  // namespace tavrin::insertion
