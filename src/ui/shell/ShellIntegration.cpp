#include "ui/shell/ShellIntegration.h"

#include <QStandardPaths>
#include <fstream>
#include <sstream>

#include "foundation/AtomicFile.h"
#include "foundation/ChildProcess.h"
#include "foundation/DesktopEntryExec.h"
#include "foundation/DiagnosticLog.h"

namespace tavrin::ui::shell {
namespace {

std::string readDesktopEntry(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::string desktopEntryText(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tavrin\n"
         "Exec=" +
         foundation::desktopExecArgument(executable.string()) +
         " %u\n"
         "MimeType=x-scheme-handler/tavrin;\n"
         "NoDisplay=true\n";
}

bool ensureDesktopEntry(const std::filesystem::path& applicationsFolder,
                        const std::filesystem::path& executable) {
  const auto path = applicationsFolder / kDesktopEntryName;
  const std::string wanted = desktopEntryText(executable);
  std::error_code error;
  if (std::filesystem::exists(path, error) && readDesktopEntry(path) == wanted) return false;
  std::filesystem::create_directories(applicationsFolder, error);
  foundation::writeFileAtomically(path, wanted);
  return true;
}

void registerURLHandler(foundation::DiagnosticLog& log) {
  const auto metadata = foundation::DiagnosticLog::Metadata{};
  try {
    std::error_code error;
    // A program whose file was replaced while it ran is named "<path> (deleted)": the entry
    // names the program now at that path, or is left as it is.
    const auto running = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto executable = foundation::launchableProgramPath(running);
    const auto folder =
        std::filesystem::path(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
        "applications";
    if (error || !executable || !ensureDesktopEntry(folder, *executable)) return;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
      log.log("app", foundation::DiagnosticLog::Level::warning, "app.url_handler.unregistered",
              "xdg-mime is missing; tavrin links will not open the app", metadata);
      return;
    }
    foundation::runAndCollect(xdgMime.toStdString(),
                              {"default", kDesktopEntryName, "x-scheme-handler/tavrin"});
  } catch (const std::exception& failure) {
    log.log("app", foundation::DiagnosticLog::Level::warning, "app.url_handler.unregistered",
            std::string("Could not register the tavrin link handler: ") + failure.what(), metadata);
  }
}

}  // namespace tavrin::ui::shell
