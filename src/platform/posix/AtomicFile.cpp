// POSIX implementation of foundation/AtomicFile.h: mkostemp, fsync, rename and an
// fsync of the folder so the rename itself survives a power cut.

#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tavrin::foundation {
namespace {

[[noreturn]] void fail(const char* step, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(std::string{"atomic write: "} + step, path,
                                          std::error_code{error, std::generic_category()});
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse fsync on a folder (EINVAL); the rename has happened anyway.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms permissions) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path{"."};
  std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot create a temporary file", path, errno);

  const auto abandon = [&](const char* step) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(step, path, error);
  };
  if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0) abandon("cannot set permissions");
  if (!writeAll(fd, bytes)) abandon("cannot write");
  if (::fsync(fd) != 0) abandon("cannot flush to disk");
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot close", path, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot replace the file", path, error);
  }
  syncFolder(folder);
}

}  // namespace tavrin::foundation
