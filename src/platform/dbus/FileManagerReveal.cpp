#include "platform/dbus/FileManagerReveal.h"

#include <chrono>

#include "platform/dbus/DBusConnection.h"

namespace tavrin::platform::dbus {
namespace {

// Long enough for a file manager that the bus starts for the call.
constexpr std::chrono::seconds kShowItemsTimeout{10};

bool isLiteralInFileURI(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

}  // namespace

FileManagerReveal::FileManagerReveal(std::shared_ptr<DBusConnection> sessionBus, FolderOpener openFolder)
    : bus_(std::move(sessionBus)), openFolder_(std::move(openFolder)) {}

std::unique_ptr<FileManagerReveal> FileManagerReveal::onSessionBus(FolderOpener openFolder) {
  std::shared_ptr<DBusConnection> bus;
  try {
    bus = DBusConnection::open(BusKind::session);
  } catch (const DBusError&) {
  }
  return std::make_unique<FileManagerReveal>(std::move(bus), std::move(openFolder));
}

void FileManagerReveal::reveal(const std::filesystem::path& file) const {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  const std::filesystem::path folder = absolute.parent_path();
  if (!bus_) {
    openFolder_(folder);
    return;
  }
  bus_->callAsync(kName, kPath, kName, "ShowItems",
                  {std::vector<std::string>{fileURI(absolute)}, std::string()}, kShowItemsTimeout,
                  [openFolder = openFolder_, folder](std::optional<DBusError> failure) {
                    if (failure) openFolder(folder);
                  });
}

std::string FileManagerReveal::fileURI(const std::filesystem::path& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolutePath.native()) {
    const auto byte = static_cast<unsigned char>(c);
    if (isLiteralInFileURI(byte)) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0xF]);
    }
  }
  return uri;
}

}  // namespace tavrin::platform::dbus
