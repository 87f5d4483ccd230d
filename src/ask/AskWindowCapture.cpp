#include "ask/AskWindowCapture.h"

#include <cstdio>

#include "ask/AskScreenshotEncoding.h"
#include "foundation/Base64.h"
#include "insertion/ActiveWindowScreenshotCapture.h"

namespace tavrin::ask {
namespace {

using Capture = insertion::ActiveWindowScreenshotCapture;
using insertion::DisplayCaptureFailure;
using insertion::ScreenImage;
using Level = foundation::DiagnosticLog::Level;

std::string idText(std::optional<std::int64_t> id) { return id ? std::to_string(*id) : "nil"; }

void logBackendFailure(const foundation::LogWriter& log, const char* backend, const char* reason,
                       std::optional<std::int64_t> windowID, std::optional<std::uint32_t> displayID) {
  log("compose", Level::warning, "compose.screenshot.backend_failed", "Ask screenshot backend failed",
      {{"backend", backend},
       {"reason", reason},
       {"windowID", idText(windowID)},
       {"displayID", idText(displayID ? std::optional<std::int64_t>(*displayID) : std::nullopt)}});
}

std::optional<ScreenImage> windowImage(WindowImageSource& windows, std::int64_t windowID,
                                       std::uint32_t displayID, const foundation::LogWriter& log) {
  auto captured = windows.captureWindow(windowID, Capture::kMaxCaptureDimension);
  if (auto* image = std::get_if<ScreenImage>(&captured))
    return image->isEmpty() ? std::nullopt : std::optional<ScreenImage>(std::move(*image));
  const auto& failure = std::get<DisplayCaptureFailure>(captured);
  if (failure.stage == DisplayCaptureFailure::Stage::notFound) {
    logBackendFailure(log, "x11_window", "window_not_found", windowID, displayID);
  } else {
    log("compose", Level::warning, "compose.screenshot.x11_error", "X11 screenshot capture failed",
        {{"stage", failure.stage == DisplayCaptureFailure::Stage::listing ? "shareable_content_window"
                                                                          : "capture_window"},
         {"errorCode", std::to_string(failure.code)},
         {"reason", failure.reason}});
  }
  return std::nullopt;
}

std::optional<cleanup::DictationContextScreenshot> encoded(
    const ScreenImage& image, const char* captureMode,
    const cleanup::DictationContextScreenshotTarget& target, const foundation::LogWriter& log) {
  auto jpeg = AskScreenshotEncoding::encodedImage(image);
  if (!jpeg) return std::nullopt;
  cleanup::DictationContextScreenshot screenshot{
      captureMode,        "image/jpeg",      foundation::base64Encode(jpeg->data),
      jpeg->size.width,   jpeg->size.height, static_cast<std::int64_t>(jpeg->data.size()),
      target.appBundleID, target.appName,    target.windowTitle};
  char quality[16];
  std::snprintf(quality, sizeof quality, "%.2f", jpeg->compression);
  log("compose", Level::debug, "compose.screenshot.encoded", "Ask screenshot encoded",
      {{"screenshotBytes", std::to_string(screenshot.byteCount)},
       {"screenshotBase64Chars", std::to_string(screenshot.base64Data.size())},
       {"screenshotWidth", std::to_string(screenshot.width)},
       {"screenshotHeight", std::to_string(screenshot.height)},
       {"screenshotJPEGQuality", quality}});
  return screenshot;
}

// The blank test, the scaling steps, the JPEG and its base64 of a picture, on the background
// executor: a busy 2048-wide picture costs most of a second, which the main loop must not
// wait out. None when the picture looks blank; an absent screenshot when no encoding fits.
runtime::Task<std::optional<std::optional<cleanup::DictationContextScreenshot>>> encodedOffMain(
    ScreenImage image, const char* captureMode, cleanup::DictationContextScreenshotTarget target,
    foundation::LogWriter log, runtime::Executor& background) {
  runtime::Executor& home = runtime::currentExecutor();
  co_await runtime::switchTo(background);
  std::optional<std::optional<cleanup::DictationContextScreenshot>> result;
  if (!Capture::looksBlank(image)) result = encoded(image, captureMode, target, log);
  co_await runtime::switchTo(home);
  co_return result;
}

}  // namespace

std::optional<cleanup::DictationContextScreenshotTarget> AskWindowCapture::frontmostWindowInfo(
    WindowImageSource& windows, const std::optional<FrontmostProcess>& application,
    const std::optional<std::string>& windowTitle) {
  if (!application) return std::nullopt;
  const auto list = windows.onScreenWindows();
  if (!list) return std::nullopt;
  cleanup::DictationContextScreenshotTarget target;
  target.appProcessID = application->processID;
  target.appBundleID = application->bundleID;
  target.appName = application->name;
  target.windowTitle = windowTitle;
  std::optional<std::uint32_t> display;
  const auto chosen =
      selectWindow(*list, application->processID,
                   windowTitle ? std::optional<std::string_view>(*windowTitle) : std::nullopt);
  if (chosen && (*list)[*chosen].number) {
    target.windowID = *(*list)[*chosen].number;
    if (const auto& bounds = (*list)[*chosen].bounds)
      display = displayContaining(*bounds, windows.displays());
  }
  target.fallbackDisplayID = display ? display : windows.mainDisplay();
  return target;
}

runtime::Task<std::optional<cleanup::DictationContextScreenshot>> AskWindowCapture::capture(
    cleanup::DictationContextScreenshotTarget target, std::shared_ptr<WindowImageSource> windows,
    std::shared_ptr<insertion::DisplayImageSource> displays, runtime::Executor& background,
    foundation::LogWriter log) {
  const std::optional<std::uint32_t> display =
      target.fallbackDisplayID ? target.fallbackDisplayID : windows->mainDisplay();
  const char* displayMode = "active_display";
  if (target.windowID >= 1) {
    const std::int64_t windowID = target.windowID;
    const std::uint32_t displayID = display.value_or(0);
    auto windowAttempt = Capture::captureWithin(
        background, Capture::kCaptureTimeLimit,
        [windows, windowID, displayID, log] { return windowImage(*windows, windowID, displayID, log); });
    std::optional<ScreenImage> image = co_await windowAttempt;
    if (!image) {
      logBackendFailure(log, "x11_window", "nil_image", windowID, display);
      auto screenAttempt = Capture::captureWithin(background, kScreenUnderWindowLimit, [windows, windowID] {
        return windows->captureScreenUnderWindow(windowID, Capture::kMaxCaptureDimension);
      });
      image = co_await screenAttempt;
    }
    if (image) {
      auto encoding = encodedOffMain(std::move(*image), "active_window", target, log, background);
      if (auto screenshot = co_await encoding) co_return std::move(*screenshot);
    }
    displayMode = "active_display_fallback";
  }
  auto displayAttempt = Capture::captureDisplayImage(std::move(displays), background, display, log);
  std::optional<ScreenImage> image = co_await displayAttempt;
  if (!image) {
    logBackendFailure(log, "x11_display", "nil_image", std::nullopt, display);
    co_return std::nullopt;
  }
  auto encoding = encodedOffMain(std::move(*image), displayMode, target, log, background);
  auto screenshot = co_await encoding;
  co_return screenshot.value_or(std::nullopt);
}

}  // namespace tavrin::ask
