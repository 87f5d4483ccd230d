// The desktop side of Ask screenshots: the window selection and capture of the ask area over
// the X11 window and display sources.
#include "app/ask/AskScreenshotting.h"

#include "ask/AskWindowCapture.h"
#include "platform/x11/X11DisplayImageSource.h"
#include "platform/x11/X11WindowImageSource.h"

namespace tavrin::app {

DesktopAskScreenshots::DesktopAskScreenshots(std::shared_ptr<ask::WindowImageSource> windows,
                                             std::shared_ptr<insertion::DisplayImageSource> displays,
                                             runtime::Executor& background, foundation::LogWriter log)
    : windows_(std::move(windows)),
      displays_(std::move(displays)),
      background_(background),
      log_(std::move(log)) {}

std::shared_ptr<DesktopAskScreenshots> DesktopAskScreenshots::x11(runtime::Executor& background,
                                                                  foundation::LogWriter log) {
  return std::make_shared<DesktopAskScreenshots>(std::make_shared<platform::X11WindowImageSource>(),
                                                 std::make_shared<platform::X11DisplayImageSource>(),
                                                 background, std::move(log));
}

std::optional<cleanup::DictationContextScreenshotTarget> DesktopAskScreenshots::frontmostWindowInfo(
    const std::optional<insertion::ActiveWindow>& application,
    const std::optional<std::string>& windowTitle) {
  std::optional<ask::FrontmostProcess> process;
  if (application)
    process = ask::FrontmostProcess{application->pid, application->appIdentity, application->appName};
  return ask::AskWindowCapture::frontmostWindowInfo(*windows_, process, windowTitle);
}

runtime::Task<std::optional<cleanup::DictationContextScreenshot>> DesktopAskScreenshots::capture(
    cleanup::DictationContextScreenshotTarget target) {
  return ask::AskWindowCapture::capture(std::move(target), windows_, displays_, background_, log_);
}

}  // namespace tavrin::app
