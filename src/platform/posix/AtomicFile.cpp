// POSIX implementation of foundation/AtomicFile.h: mkostemp, fsync, rename and an
// fsync of the folder so the rename itself survives a power cut; and the sweep of the
// temporary files that killed writers leave.

#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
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

constexpr std::string_view kTemporaryMarker = ".tmp-";
constexpr std::size_t kTemporarySuffixLength = 6;  // mkostemp's XXXXXX

// The file a path ends at after following its symbolic links (the path itself when it is
// none); a relative link is relative to the link's folder.
std::filesystem::path linkTarget(std::filesystem::path path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) fail("cannot read the symbolic link", path, error.value());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  fail("too many symbolic links", path, ELOOP);
}

void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse fsync on a folder (EINVAL); the rename has happened anyway.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes,
                         std::filesystem::perms permissions) {
  const std::filesystem::path path = linkTarget(destination);
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path{"."};
  std::string temporary =
      (folder / ("." + path.filename().string() + std::string{kTemporaryMarker} + "XXXXXX")).string();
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

bool isAtomicWriteTemporary(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto marker = name.rfind(kTemporaryMarker);
  return name.size() > 1 && name.front() == '.' && marker != std::string::npos && marker > 1 &&
         name.size() == marker + kTemporaryMarker.size() + kTemporarySuffixLength;
}

std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : entries) {
    if (!isAtomicWriteTemporary(entry.path()) || !entry.is_regular_file(error)) continue;
    const auto changed = entry.last_write_time(error);
    if (error || now - changed < kStaleTemporaryFileAge) continue;
    if (std::filesystem::remove(entry.path(), error)) ++removed;
  }
  return removed;
}

}  // namespace tavrin::foundation
