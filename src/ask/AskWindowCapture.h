#pragma once
// The Ask screenshot of a window: the target taken when the shortcut goes down (the
// frontmost application's best window and its display), and later its JPEG: the window
// itself within 0.65 s, else the screen under it within 1.4 s, else (or when it looks blank)
// its display within 0.65 s. Failures end in no screenshot and are logged under "compose".
// Captures run on the background executor; the awaiting task's executor keeps the time.

#include <memory>
#include <optional>
#include <string>

#include "ask/WindowImageSource.h"
#include "cleanup/DictationContext.h"
#include "foundation/LogWriter.h"
#include "runtime/Executor.h"
#include "runtime/Task.h"

namespace tavrin::ask {

struct FrontmostProcess {
  std::int32_t processID = 0;
  std::optional<std::string> bundleID{};
  std::optional<std::string> name{};
};

struct AskWindowCapture {
  AskWindowCapture() = delete;

  static constexpr std::chrono::milliseconds kScreenUnderWindowLimit{1400};

  // None without an application or a readable window list; windowID 0 (the display is
  // captured) when no window qualifies.
  static std::optional<cleanup::DictationContextScreenshotTarget> frontmostWindowInfo(
      WindowImageSource& windows, const std::optional<FrontmostProcess>& application,
      const std::optional<std::string>& windowTitle);

  static runtime::Task<std::optional<cleanup::DictationContextScreenshot>> capture(
      cleanup::DictationContextScreenshotTarget target, std::shared_ptr<WindowImageSource> windows,
      std::shared_ptr<insertion::DisplayImageSource> displays, runtime::Executor& background,
      foundation::LogWriter log);
};

}  // namespace tavrin::ask
