#include "ui/shell/DesktopLaunchers.h"

#include <QStandardPaths>
#include <vector>

#include "app/AppState.h"
#include "app/startup/Permissions.h"
#include "foundation/ChildProcess.h"
#include "foundation/ProcessEnvironment.h"

namespace tavrin::ui::shell {
namespace {

// Starts the first program of `choices` found on the PATH; false when none could be started.
bool startFirstDesktopProgram(const std::vector<DesktopProgram>& choices) {
  for (const auto& [program, arguments] : choices) {
    const QString path = QStandardPaths::findExecutable(QString::fromStdString(program));
    if (path.isEmpty()) continue;
    try {
      foundation::spawnDetached(path.toStdString(), arguments);
      return true;
    } catch (const foundation::ChildProcessLaunchError&) {
    }
  }
  return false;
}

bool namesDesktop(std::string_view currentDesktop, std::string_view name) {
  while (!currentDesktop.empty()) {
    const auto end = currentDesktop.find(':');
    if (currentDesktop.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    currentDesktop.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::vector<DesktopProgram> soundSettingsPrograms(std::string_view currentDesktop) {
  std::vector<DesktopProgram> programs{{"pavucontrol", {"--tab=4"}}, {"pavucontrol-qt", {"--tab=4"}}};
  if (namesDesktop(currentDesktop, "KDE")) {
    programs.push_back({"systemsettings", {"kcm_pulseaudio"}});
  } else if (namesDesktop(currentDesktop, "MATE")) {
    programs.push_back({"mate-volume-control", {}});
  } else if (namesDesktop(currentDesktop, "X-Cinnamon")) {
    programs.push_back({"cinnamon-settings", {"sound"}});
  } else if (namesDesktop(currentDesktop, "XFCE")) {
    programs.push_back({"xfce4-settings-manager", {}});
  }
  programs.push_back({"gnome-control-center", {"sound"}});
  return programs;
}

bool DesktopSettingsPages::openURL(const std::string& url) {
  if (url != app::Permissions::kMicrophoneSettingsURL) return false;
  return startFirstDesktopProgram(
      soundSettingsPrograms(foundation::environmentValue("XDG_CURRENT_DESKTOP").value_or("")));
}

bool openFolderInFileManager(const std::filesystem::path& folder) {
  return startFirstDesktopProgram({{"xdg-open", {folder.string()}}});
}

}  // namespace tavrin::ui::shell
