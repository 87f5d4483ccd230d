#pragma once
// Other programs the app opens on the desktop: the sound settings (for the microphone) and
// the file manager on a folder (when it cannot be asked to show a file). Each is started detached and never
// waited for. Main thread only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/DesktopSeams.h"

namespace tavrin::ui::shell {

// A program to start and its arguments.
struct DesktopProgram {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const DesktopProgram&) const = default;
};

// Where the microphone's settings are, in the order tried: pavucontrol (either toolkit), then
// the sound page of the desktop named in `currentDesktop` (XDG_CURRENT_DESKTOP, entries split
// by ':'), then GNOME's for any other desktop.
std::vector<DesktopProgram> soundSettingsPrograms(std::string_view currentDesktop);

// The sound settings for the microphone's page: the first of soundSettingsPrograms found.
// Accessibility and screen recording have no page on this desktop.
class DesktopSettingsPages final : public app::SystemSettingsOpening {
 public:
  bool openURL(const std::string& url) override;
};

// Opens `folder` in the file manager; false when nothing could be started.
bool openFolderInFileManager(const std::filesystem::path& folder);

}  // namespace tavrin::ui::shell
