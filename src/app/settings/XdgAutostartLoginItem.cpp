#include "app/settings/XdgAutostartLoginItem.h"

#include <fstream>
#include <sstream>

#include "foundation/AppDirectories.h"
#include "foundation/AtomicFile.h"
#include "foundation/DesktopEntryExec.h"
#include "foundation/UnicodeText.h"
#include "platform/proc/ProcReaders.h"

namespace tavrin::app {

namespace {

constexpr const char* kEntryName = "com.quorral.tavrin.desktop";

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder,
                                             std::filesystem::path executable)
    : folder_(std::move(autostartFolder)),
      entryPath_(folder_ / kEntryName),
      executable_(std::move(executable)) {}

XdgAutostartLoginItem XdgAutostartLoginItem::forCurrentUser() {
  const auto running = foundation::proc::executablePath();
  return XdgAutostartLoginItem(foundation::xdgConfigHome() / "autostart",
                               foundation::launchableProgramPath(running).value_or(running));
}

LoginItem::Status XdgAutostartLoginItem::status() const {
  std::ifstream entry(entryPath_);
  if (!entry) return Status::notRegistered;
  std::string line;
  while (std::getline(entry, line)) {
    if (foundation::trimmed(line) == "Hidden=true") return Status::notRegistered;
  }
  return Status::enabled;
}

void XdgAutostartLoginItem::registerItem() {
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Tavrin\n"
        << "Exec=" << foundation::desktopExecArgument(executable_.string()) << "\n"
        << "X-GNOME-Autostart-enabled=true\n";
  try {
    std::filesystem::create_directories(folder_);
    foundation::writeFileAtomically(entryPath_, entry.str(),
                                    foundation::kOwnerOnlyFile | std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  } catch (const std::filesystem::filesystem_error& error) {
    throw LoginItemError(error.what());
  }
}

void XdgAutostartLoginItem::unregisterItem() {
  std::error_code error;
  std::filesystem::remove(entryPath_, error);
  if (error) throw LoginItemError(error.message());
}

}  // namespace tavrin::app
