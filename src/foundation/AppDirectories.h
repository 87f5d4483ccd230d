#pragma once
// Where the system keeps its files. The live folders follow the XDG base and user
// directories; under a test runner the directories in force are a private sandbox.
// Values are immutable; any thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::foundation {

struct AppDirectories {
  // $XDG_DATA_HOME (or ~/.local/share); users append "Tavrin" themselves.
  std::filesystem::path applicationSupportDirectory;
  std::filesystem::path documentsDirectory;

  // applicationSupportDirectory / "Tavrin" / "recording-backup"; never created here.
  std::filesystem::path recordingBackupDirectory() const;

  // The user's folders, built once.
  static const AppDirectories& live();
  // The override when set; else the test environment's under a test runner; else live.
  static AppDirectories current();
  // Takes precedence over the rules of `current` while set.
  static void setOverride(std::optional<AppDirectories> directories);

  bool operator==(const AppDirectories&) const = default;
};

// $XDG_DATA_HOME when it is set to an absolute path, else ~/.local/share.
std::filesystem::path xdgDataHome();
// $XDG_CONFIG_HOME when it is set to an absolute path, else ~/.config.
std::filesystem::path xdgConfigHome();
// $XDG_STATE_HOME when it is set to an absolute path, else ~/.local/state.
std::filesystem::path xdgStateHome();
// $XDG_RUNTIME_DIR when it is set to an absolute path (the session's own folder, usually in
// memory); none otherwise.
std::optional<std::filesystem::path> xdgRuntimeDirectory();
// A folder of the XDG user directories ("DOCUMENTS", "DOWNLOAD", ...) from
// user-dirs.dirs, or none when it is not configured there.
std::optional<std::filesystem::path> xdgUserDirectory(std::string_view name);
// The user's Downloads folder: the XDG user directory, else ~/Downloads.
std::filesystem::path downloadsDirectory();

}  // namespace tavrin::foundation
