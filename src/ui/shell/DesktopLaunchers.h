#pragma once
// Other programs the app opens on the desktop: the sound settings (for the microphone) and
// the file manager on a folder (when it cannot be asked to show a file). Each is started detached and never
// waited for. Main thread only.

#include <filesystem>
#include <string>

#include "app/desktop/DesktopSeams.h"

namespace tavrin::ui::shell {

// The sound settings for the microphone's page: GNOME's, else pavucontrol. Accessibility and
// screen recording have no page on this desktop.
class DesktopSettingsPages final : public app::SystemSettingsOpening {
 public:
  bool openURL(const std::string& url) override;
};

// Opens `folder` in the file manager; false when nothing could be started.
bool openFolderInFileManager(const std::filesystem::path& folder);

}  // namespace tavrin::ui::shell
