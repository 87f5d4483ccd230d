#pragma once
// Opening the app at login on a freedesktop session: the autostart entry
// $XDG_CONFIG_HOME/autostart/com.quorral.tavrin.desktop. The item is enabled while the file
// exists and does not say Hidden=true; there is no approval to wait for. Main executor.

#include <filesystem>

#include "app/desktop/DesktopSeams.h"

namespace tavrin::app {

class XdgAutostartLoginItem final : public LoginItem {
 public:
  // `autostartFolder`: the folder of autostart entries; `executable`: what the entry runs.
  XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable);
  // The user's autostart folder and this process's executable.
  static XdgAutostartLoginItem forCurrentUser();

  Status status() const override;
  void registerItem() override;
  void unregisterItem() override;
  void openSystemSettingsLoginItems() override {}

  const std::filesystem::path& entryPath() const { return entryPath_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path entryPath_;
  std::filesystem::path executable_;
};

}  // namespace tavrin::app
