#include "ui/shell/DesktopLaunchers.h"

#include <QStandardPaths>
#include <vector>

#include "app/AppState.h"
#include "foundation/ChildProcess.h"

namespace tavrin::ui::shell {
namespace {

// Starts the first program of `choices` found on the PATH; false when none could be started.
bool startFirstDesktopProgram(const std::vector<std::pair<QString, std::vector<std::string>>>& choices) {
  for (const auto& [program, arguments] : choices) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) continue;
    try {
      foundation::spawnDetached(path.toStdString(), arguments);
      return true;
    } catch (const foundation::ChildProcessLaunchError&) {
    }
  }
  return false;
}

}  // namespace

bool DesktopSettingsPages::openURL(const std::string& url) {
  if (url != app::AppState::kMicrophoneSettingsURL) return false;
  return startFirstDesktopProgram(
      {{QStringLiteral("gnome-control-center"), {"sound"}}, {QStringLiteral("pavucontrol"), {"--tab=4"}}});
}

bool openFolderInFileManager(const std::filesystem::path& folder) {
  return startFirstDesktopProgram({{QStringLiteral("xdg-open"), {folder.string()}}});
}

}  // namespace tavrin::ui::shell
