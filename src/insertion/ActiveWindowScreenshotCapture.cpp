#include "insertion/ActiveWindowScreenshotCapture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "runtime/Completion.h"

namespace tavrin::insertion {
namespace {

constexpr int kThumbnailSide = 96;
constexpr std::uint32_t kMinimumAlpha = 9;
constexpr int kMaximumBlankCount = 460;
constexpr double kMinimumLuminanceSpan = 4;
constexpr double kMinimumDeviation = 1.5;

std::string displayText(std::optional<std::uint32_t> displayID) {
  return displayID ? std::to_string(*displayID) : "nil";
}

void logFailure(const foundation::LogWriter& log, const DisplayCaptureFailure& failure,
                std::optional<std::uint32_t> displayID) {
  using Level = foundation::DiagnosticLog::Level;
  if (failure.stage == DisplayCaptureFailure::Stage::notFound) {
    log("compose", Level::warning, "compose.screenshot.backend_failed", "Ask screenshot backend failed",
        {{"backend", "x11_display"},
         {"reason", "display_not_found"},
         {"windowID", "nil"},
         {"displayID", displayText(displayID)}});
    return;
  }
  const char* stage = failure.stage == DisplayCaptureFailure::Stage::listing ? "shareable_content_display"
                                                                             : "capture_display";
  log("compose", Level::warning, "compose.screenshot.x11_error", "X11 screenshot capture failed",
      {{"stage", stage}, {"errorCode", std::to_string(failure.code)}, {"reason", failure.reason}});
}

}  // namespace

runtime::Task<std::optional<ScreenImage>> ActiveWindowScreenshotCapture::captureDisplayImage(
    std::shared_ptr<DisplayImageSource> source, runtime::Executor& background,
    std::optional<std::uint32_t> displayID, foundation::LogWriter log) {
  auto capture = [source = std::move(source), displayID, log]() -> std::optional<ScreenImage> {
    DisplayCaptureResult captured = source->captureDisplay(displayID, kMaxCaptureDimension);
    if (auto* failure = std::get_if<DisplayCaptureFailure>(&captured)) {
      logFailure(log, *failure, displayID);
      return std::nullopt;
    }
    auto& image = std::get<ScreenImage>(captured);
    return image.isEmpty() ? std::nullopt : std::optional<ScreenImage>(std::move(image));
  };
  auto waiting = captureWithin(background, kCaptureTimeLimit, std::move(capture));
  co_return co_await waiting;
}

runtime::Task<std::optional<ScreenImage>> ActiveWindowScreenshotCapture::captureWithin(
    runtime::Executor& background, std::chrono::nanoseconds limit,
    std::function<std::optional<ScreenImage>()> capture) {
  // The capture and the time limit race to deliver one result; the loser changes nothing.
  // The picture is handed over, not copied: a copy of a large one would hold this executor.
  runtime::Completion<std::shared_ptr<ScreenImage>> result;
  background.post([result, capture = std::move(capture)]() mutable {
    auto image = capture();
    result.resolve(image ? std::make_shared<ScreenImage>(std::move(*image)) : nullptr);
  });
  runtime::Timer timer = runtime::currentExecutor().postAfter(
      std::chrono::duration_cast<runtime::Duration>(limit), [result]() mutable { result.resolve(nullptr); });
  const std::shared_ptr<ScreenImage> image = co_await result;
  timer.invalidate();
  if (!image) co_return std::nullopt;
  co_return std::move(*image);
}

bool ActiveWindowScreenshotCapture::looksBlank(const ScreenImage& image) {
  if (image.isEmpty()) return true;
  const ScreenImage thumbnail = resampled(image, {kThumbnailSide, kThumbnailSide});
  int count = 0;
  double smallest = 255;
  double largest = 0;
  double sum = 0;
  double sumOfSquares = 0;
  for (std::uint32_t pixel : thumbnail.pixels) {
    if ((pixel >> 24) < kMinimumAlpha) continue;
    const double luminance =
        0.2126 * ((pixel >> 16) & 0xFF) + 0.7152 * ((pixel >> 8) & 0xFF) + 0.0722 * (pixel & 0xFF);
    ++count;
    smallest = std::min(smallest, luminance);
    largest = std::max(largest, luminance);
    sum += luminance;
    sumOfSquares += luminance * luminance;
  }
  if (count <= kMaximumBlankCount) return true;
  if (largest - smallest >= kMinimumLuminanceSpan) return false;
  const double mean = sum / count;
  const double variance = std::max(sumOfSquares / count - mean * mean, 0.0);
  return std::sqrt(variance) < kMinimumDeviation;
}

}  // namespace tavrin::insertion
