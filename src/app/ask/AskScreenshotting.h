#pragma once
// The app state's seam to Ask screenshots: the lookup, at the Ask key press, of the window a
// screenshot would be taken of, and the capture of such a target later. The desktop
// implementation works on the X11 windows and displays; tests pass a fake. Main executor;
// the capture does its blocking work on the background executor.

#include <memory>
#include <optional>
#include <string>

#include "ask/WindowImageSource.h"
#include "cleanup/DictationContext.h"
#include "foundation/LogWriter.h"
#include "insertion/DesktopWindows.h"
#include "runtime/Executor.h"
#include "runtime/Task.h"

namespace tavrin::app {

class AskScreenshotting {
 public:
  virtual ~AskScreenshotting() = default;
  virtual std::optional<cleanup::DictationContextScreenshotTarget> frontmostWindowInfo(
      const std::optional<insertion::ActiveWindow>& application,
      const std::optional<std::string>& windowTitle) = 0;
  // Takes as long as the capture takes; the caller bounds its wait.
  virtual runtime::Task<std::optional<cleanup::DictationContextScreenshot>> capture(
      cleanup::DictationContextScreenshotTarget target) = 0;
};

class DesktopAskScreenshots final : public AskScreenshotting {
 public:
  DesktopAskScreenshots(std::shared_ptr<ask::WindowImageSource> windows,
                        std::shared_ptr<insertion::DisplayImageSource> displays,
                        runtime::Executor& background, foundation::LogWriter log);
  // On X11: the default display's windows and monitors.
  static std::shared_ptr<DesktopAskScreenshots> x11(runtime::Executor& background, foundation::LogWriter log);

  std::optional<cleanup::DictationContextScreenshotTarget> frontmostWindowInfo(
      const std::optional<insertion::ActiveWindow>& application,
      const std::optional<std::string>& windowTitle) override;
  runtime::Task<std::optional<cleanup::DictationContextScreenshot>> capture(
      cleanup::DictationContextScreenshotTarget target) override;

 private:
  std::shared_ptr<ask::WindowImageSource> windows_;
  std::shared_ptr<insertion::DisplayImageSource> displays_;
  runtime::Executor& background_;
  foundation::LogWriter log_;
};

}  // namespace tavrin::app
