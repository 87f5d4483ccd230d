// The Ask screenshot: prefetched when the Ask key goes down, resolved when the request is
// built (the context's own, the prefetch within 4 s, one retry, or a direct capture),
// each step logged under "compose"; and the ContextCapture's lookup of the window to take.
#include <cstdio>

#include "app/ask/Ask.h"
#include "ask/AskDraftRequestBuilder.h"
#include "cleanup/AppCategory.h"
#include "foundation/UnicodeText.h"
#include "runtime/Cancellation.h"

namespace tavrin::app {

namespace {

using Metadata = foundation::DiagnosticLog::Metadata;
using Screenshot = cleanup::DictationContextScreenshot;

constexpr double kPrefetchWaitSeconds = 4.0;
constexpr double kRetryAfterTimeoutSeconds = 1.5;
constexpr double kRetryAfterFailureSeconds = 4.0;
constexpr double kDirectCaptureSeconds = 4.0;

std::string askScreenshotFlag(bool value) { return value ? "true" : "false"; }

std::string optionalText(const std::optional<std::string>& text) { return text.value_or("nil"); }

template <class Number>
std::string optionalNumber(const std::optional<Number>& value) {
  return value ? std::to_string(*value) : std::string("nil");
}

std::string millisecondsSince(runtime::WallTime start, runtime::WallTime now) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", std::chrono::duration<double, std::milli>(now - start).count());
  return text;
}

// The figures of an obtained (or missing) screenshot.
void addScreenshotFigures(Metadata& metadata, const std::optional<Screenshot>& shot) {
  metadata["screenshotBase64Chars"] = std::to_string(shot ? shot->base64Data.size() : 0);
  metadata["screenshotBytes"] = std::to_string(shot ? shot->byteCount : 0);
  metadata["screenshotWidth"] = std::to_string(shot ? shot->width : 0);
  metadata["screenshotHeight"] = std::to_string(shot ? shot->height : 0);
  metadata["screenshotMode"] = shot ? shot->captureMode : "nil";
}

// One capture of the target, as a task of its own. A plain function of values: the
// coroutine keeps copies of them, not references into a closure.
runtime::Task<std::optional<Screenshot>> captureAskScreenshot(
    std::shared_ptr<AskScreenshotting> screenshots, cleanup::DictationContextScreenshotTarget target) {
  auto capture = screenshots->capture(std::move(target));
  co_return co_await capture;
}

// Runs a capture of the target as its own task, awaited with a time limit.
runtime::Task<ask::AskScreenshotResult> captureAskScreenshotWithin(
    runtime::Executor& executor, std::shared_ptr<AskScreenshotting> screenshots,
    cleanup::DictationContextScreenshotTarget target, double timeoutSeconds) {
  auto task = runtime::spawn(executor, captureAskScreenshot(std::move(screenshots), std::move(target)));
  auto wait = ask::AskScreenshotCapture::awaitResult(task, timeoutSeconds);
  co_return co_await wait;
}

// The prefetch: the capture with no limit of its own; a cancelled one yields nothing and
// logs nothing.
runtime::Task<std::optional<Screenshot>> runAskScreenshotPrefetch(
    std::weak_ptr<Ask> weak, runtime::RunLoop& main, foundation::EventLog log,
    std::shared_ptr<AskScreenshotting> screenshots, cleanup::DictationContextScreenshotTarget target,
    runtime::WallTime start, Metadata started) {
  if (runtime::isCancelled()) co_return std::nullopt;
  std::optional<Screenshot> shot;
  try {
    auto capture = screenshots->capture(std::move(target));
    shot = co_await capture;
  } catch (...) {
    co_return std::nullopt;
  }
  if (runtime::isCancelled() || weak.expired()) co_return std::nullopt;
  Metadata metadata = std::move(started);
  metadata["captureLatencyMs"] = millisecondsSince(start, main.clock().now());
  metadata["screenshotCaptured"] = askScreenshotFlag(shot.has_value());
  addScreenshotFigures(metadata, shot);
  if (shot)
    log.info("compose.screenshot.prefetch_completed", "Ask screenshot prefetch completed", "compose",
             metadata);
  else
    log.warning("compose.screenshot.prefetch_failed", "Ask screenshot prefetch failed", "compose", metadata);
  co_return shot;
}

}  // namespace

insertion::ContextCapture::ScreenshotTargetLookup Ask::askScreenshotTargetLookup() const {
  return [screenshots = screenshots_](const std::optional<insertion::ActiveWindow>& application,
                                      const std::optional<std::string>& windowTitle) {
    return screenshots->frontmostWindowInfo(application, windowTitle);
  };
}

std::optional<ask::ScreenshotTask> Ask::prefetchAskScreenshot(
    const std::optional<cleanup::DictationContext>& context,
    insertion::ContextCapture::SelectionStatus status) {
  if (!context || !context->screenshotTarget || context->screenshot ||
      ask::selectionCoversFocusedField(context, status))
    return std::nullopt;
  const auto access = neighbours_.refreshedScreenContextAccessStatus();
  const std::string category(cleanup::rawValue(context->appCategory));
  const std::string selection(foundation::wireValue(status));
  if (access != ScreenContextAccessStatus::available) {
    log_.info("compose.screenshot.prefetch_skipped_permission",
              "Skipped Ask screenshot prefetch because screen context is not available", "compose",
              {{"appCategory", category},
               {"appBundleID", optionalText(context->appBundleID)},
               {"selectionStatus", selection},
               {"screenContextAccessStatus", std::string(screenContextDiagnosticName(access))}});
    return std::nullopt;
  }
  const auto& target = *context->screenshotTarget;
  const auto start = main_.clock().now();
  Metadata started{
      {"appCategory", category},
      {"appBundleID", optionalText(context->appBundleID)},
      {"selectionStatus", selection},
      {"fieldTextLength",
       std::to_string(context->fieldText ? foundation::graphemeCount(*context->fieldText) : 0)},
      {"selectedTextLength",
       std::to_string(context->selectedText ? foundation::graphemeCount(*context->selectedText) : 0)},
      {"windowID", std::to_string(target.windowID)},
      {"fallbackDisplayID", optionalNumber(target.fallbackDisplayID)}};
  log_.info("compose.screenshot.prefetch_started", "Ask screenshot prefetch started", "compose", started);
  return runtime::spawn(
      main_, runAskScreenshotPrefetch(self_, main_, log_, screenshots_, target, start, std::move(started)));
}

runtime::Task<Ask::AskScreenshotAttachmentResult> Ask::resolveAskScreenshot(
    backend::TavrinAskDraftRequest request, std::optional<cleanup::DictationContext> context,
    std::optional<ask::ScreenshotTask> prefetchTask, CaptureIntent intent) {
  const auto status = intent.selectionStatus;
  if (!context || (!context->screenshot && !context->screenshotTarget) ||
      (!context->screenshot && ask::selectionCoversFocusedField(context, status)))
    co_return AskScreenshotAttachmentResult{std::move(request)};
  const auto start = main_.clock().now();
  const bool required = ask::askScreenshotRequired(context, status, request.utterance);
  const auto& target = context->screenshotTarget;
  std::optional<Screenshot> shot;
  std::string source;
  bool timedOut = false;
  if (context->screenshot) {
    shot = context->screenshot;
    source = "context";
  } else {
    const auto access = neighbours_.refreshedScreenContextAccessStatus();
    if (access != ScreenContextAccessStatus::available) {
      log_.info("compose.screenshot.capture_skipped_permission",
                "Skipped Ask screenshot capture because screen context is not available", "compose",
                neighbours_.captureDiagnosticsMetadata(
                    {{"turnID", request.turnId},
                     {"screenshotRequired", askScreenshotFlag(required)},
                     {"screenContextAccessStatus", std::string(screenContextDiagnosticName(access))},
                     {"screenshotTargetPresent", askScreenshotFlag(target.has_value())}},
                    intent));
      co_return AskScreenshotAttachmentResult{std::move(request), required, !required};
    }
    if (prefetchTask) {
      auto prefetched = ask::AskScreenshotCapture::awaitResult(*prefetchTask, kPrefetchWaitSeconds);
      const auto first = co_await prefetched;
      if (first.screenshot) {
        shot = first.screenshot;
        source = "prefetch";
      } else {
        const std::string stem = first.timedOut ? "prefetch_timeout_retry" : "prefetch_retry";
        auto retry = captureAskScreenshotWithin(
            main_, screenshots_, *target,
            first.timedOut ? kRetryAfterTimeoutSeconds : kRetryAfterFailureSeconds);
        const auto second = co_await retry;
        shot = second.screenshot;
        source = stem + (second.screenshot ? "" : second.timedOut ? "_timeout" : "_failed");
        timedOut = first.timedOut || second.timedOut;
      }
    } else {
      auto direct = captureAskScreenshotWithin(main_, screenshots_, *target, kDirectCaptureSeconds);
      const auto result = co_await direct;
      shot = result.screenshot;
      source = std::string("direct") + (result.screenshot ? "" : result.timedOut ? "_timeout" : "_failed");
      timedOut = result.timedOut;
    }
  }
  Metadata metadata{
      {"turnID", request.turnId},
      {"captureLatencyMs", millisecondsSince(start, main_.clock().now())},
      {"screenshotSource", source},
      {"screenshotTimedOut", askScreenshotFlag(timedOut)},
      {"screenshotPrefetchTaskPresent", askScreenshotFlag(prefetchTask.has_value())},
      {"screenshotTargetPresent", askScreenshotFlag(target.has_value())},
      {"screenshotRequired", askScreenshotFlag(required)},
      {"screenshotWindowID", target ? std::to_string(target->windowID) : "nil"},
      {"screenshotFallbackDisplayID", target ? optionalNumber(target->fallbackDisplayID) : "nil"}};
  addScreenshotFigures(metadata, shot);
  metadata = neighbours_.captureDiagnosticsMetadata(std::move(metadata), intent);
  if (shot) {
    log_.info("compose.screenshot.captured", "Ask screenshot captured lazily", "compose", metadata);
    co_return AskScreenshotAttachmentResult{
        ask::askDraftRequestAttachingScreenshot(std::move(request), shot)};
  }
  log_.info("compose.screenshot.capture_failed", "Ask screenshot capture failed", "compose", metadata);
  co_return AskScreenshotAttachmentResult{std::move(request), required, false};
}

}  // namespace tavrin::app
