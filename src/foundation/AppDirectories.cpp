#include "foundation/AppDirectories.h"

#include <fstream>
#include <string>

#include "foundation/ProcessEnvironment.h"

namespace tavrin::foundation {
namespace {

// An XDG base variable counts only when it holds an absolute path.
std::filesystem::path xdgBase(const char* variable, const char* fallbackUnderHome) {
  if (const auto value = environmentValue(variable); value && !value->empty()) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  return homeDirectory() / fallbackUnderHome;
}

// A value of user-dirs.dirs: "$HOME/relative" or "/absolute", in double quotes.
std::optional<std::filesystem::path> userDirValue(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string_view value = quoted.substr(1, quoted.size() - 2);
  if (value.substr(0, 5) == "$HOME") {
    value.remove_prefix(5);
    if (value.empty()) return homeDirectory();
    if (value.front() != '/') return std::nullopt;
    return homeDirectory() / std::filesystem::path(value.substr(1));
  }
  if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
  return std::nullopt;
}

std::filesystem::path userDirectoryOr(std::string_view name, const char* fallbackUnderHome) {
  return xdgUserDirectory(name).value_or(homeDirectory() / fallbackUnderHome);
}

}  // namespace

std::filesystem::path AppDirectories::recordingBackupDirectory() const {
  return applicationSupportDirectory / "Tavrin" / "recording-backup";
}

const AppDirectories& AppDirectories::live() {
  static const AppDirectories directories{xdgDataHome(), userDirectoryOr("DOCUMENTS", "Documents")};
  return directories;
}

std::filesystem::path xdgDataHome() { return xdgBase("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path xdgConfigHome() { return xdgBase("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path xdgStateHome() { return xdgBase("XDG_STATE_HOME", ".local/state"); }

std::optional<std::filesystem::path> xdgRuntimeDirectory() {
  const auto value = environmentValue("XDG_RUNTIME_DIR");
  if (!value || value->empty() || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> xdgUserDirectory(std::string_view name) {
  std::ifstream file(xdgConfigHome() / "user-dirs.dirs");
  const std::string prefix = "XDG_" + std::string(name) + "_DIR=";
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind(prefix, 0) == 0) return userDirValue(std::string_view(line).substr(prefix.size()));
  }
  return std::nullopt;
}

std::filesystem::path downloadsDirectory() { return userDirectoryOr("DOWNLOAD", "Downloads"); }

}  // namespace tavrin::foundation
