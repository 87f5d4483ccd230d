#pragma once
// Shows a file selected in the desktop's file manager through org.freedesktop.FileManager1's
// ShowItems, without waiting for the file manager. When the session bus cannot be reached,
// no program owns the name (and none can be started for it) or the call fails, the file's
// folder goes to `openFolder` instead. `reveal` runs on any thread; `openFolder` runs on the
// calling thread when there is no bus and on the bus connection's thread otherwise.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::platform::dbus {

class DBusConnection;

class FileManagerReveal {
 public:
  static constexpr const char* kName = "org.freedesktop.FileManager1";
  static constexpr const char* kPath = "/org/freedesktop/FileManager1";

  using FolderOpener = std::function<void(const std::filesystem::path& folder)>;

  // `sessionBus` may be null: every reveal then opens the folder.
  FileManagerReveal(std::shared_ptr<DBusConnection> sessionBus, FolderOpener openFolder);
  // On the session bus of the environment, when it can be reached.
  static std::unique_ptr<FileManagerReveal> onSessionBus(FolderOpener openFolder);

  void reveal(const std::filesystem::path& file) const;

  // The file: URI of an absolute path, every byte but letters, digits, "-._~" and "/" escaped.
  static std::string fileURI(const std::filesystem::path& absolutePath);

 private:
  std::shared_ptr<DBusConnection> bus_;
  FolderOpener openFolder_;
};

}  // namespace tavrin::platform::dbus
