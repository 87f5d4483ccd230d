#include "testsupport/SmallDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace tavrin::testsupport {
namespace {

std::string systemReason(const std::string& step) { return step + ": " + std::strerror(errno); }

bool writeProcFile(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

// Gives the calling thread a mount table of its own, once per process; the reason when it cannot.
const std::string& enterPrivateMountTable() {
  static const std::string outcome = [] {
    if (::geteuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0) return systemReason("unshare(CLONE_NEWNS)");
    } else {
      const auto uid = ::geteuid();
      const auto gid = ::getegid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return systemReason("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
      if (!writeProcFile("/proc/self/setgroups", "deny") ||
          !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("the user namespace's maps could not be written");
    }
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return systemReason("mount --make-rprivate /");
    return std::string();
  }();
  return outcome;
}

std::string tmpfsOptions(std::uint64_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0700"; }

}  // namespace

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::filesystem::path& folder, std::uint64_t bytes,
                                            std::string& whyNot) {
  whyNot = enterPrivateMountTable();
  if (!whyNot.empty()) return nullptr;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (::mount("tavrin-small-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              tmpfsOptions(bytes).c_str()) != 0) {
    whyNot = systemReason("mount -t tmpfs " + folder.string());
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(folder));
}

SmallDisk::~SmallDisk() { ::umount2(folder_.c_str(), MNT_DETACH); }

void SmallDisk::fill(std::uint64_t room) {
  const int descriptor = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (descriptor < 0) return;
  const std::vector<char> block(64 * 1024, 'x');
  while (true) {
    const auto written = ::write(descriptor, block.data(), block.size());
    if (written <= 0 && errno != EINTR) break;
  }
  struct stat facts {};
  if (room > 0 && ::fstat(descriptor, &facts) == 0)
    ::ftruncate(descriptor,
                facts.st_size > static_cast<off_t>(room) ? facts.st_size - static_cast<off_t>(room) : 0);
  ::close(descriptor);
}

void SmallDisk::free() {
  std::error_code ignored;
  std::filesystem::remove(filler(), ignored);
}

void SmallDisk::setReadOnly(bool readOnly) {
  ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
          nullptr);
}

void SmallDisk::clear() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

void SmallDisk::keepOffTheDisk(const std::filesystem::path& subfolder,
                               const std::filesystem::path& elsewhere) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_ / subfolder, ignored);
  std::filesystem::create_directories(elsewhere, ignored);
  ::mount(elsewhere.c_str(), (folder_ / subfolder).c_str(), nullptr, MS_BIND, nullptr);
}

}  // namespace tavrin::testsupport
