#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "formatting/local/LocalModelFileSystem.h"

namespace tavrin::formatting {
namespace {

runtime::WallTime wallTimeOf(const statx_timestamp& stamp) {
  return runtime::WallTime{std::chrono::duration_cast<runtime::WallTime::duration>(
      std::chrono::seconds{stamp.tv_sec} + std::chrono::nanoseconds{stamp.tv_nsec})};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool closeNow() { return close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class SystemLocalModelFileSystem final : public LocalModelFileSystem {
 public:
  std::optional<runtime::WallTime> creationDate(const std::filesystem::path& path) const override {
    struct statx facts {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &facts) != 0 || (facts.stx_mask & STATX_BTIME) == 0)
      return std::nullopt;
    return wallTimeOf(facts.stx_btime);
  }

  std::optional<std::int64_t> availableBytes(const std::filesystem::path& path) const override {
    struct statvfs facts {};
    if (statvfs(path.c_str(), &facts) != 0) return std::nullopt;
    return static_cast<std::int64_t>(facts.f_bavail) * static_cast<std::int64_t>(facts.f_frsize);
  }

  std::optional<FileStamp> stamp(const std::filesystem::path& path) const override {
    struct statx facts {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME, &facts) !=
        0)
      return std::nullopt;
    FileStamp stamp;
    stamp.regularFile = (facts.stx_mask & STATX_TYPE) != 0 && S_ISREG(facts.stx_mode);
    if (facts.stx_mask & STATX_SIZE) stamp.size = static_cast<std::int64_t>(facts.stx_size);
    if (facts.stx_mask & STATX_MTIME) stamp.modifiedAt = wallTimeOf(facts.stx_mtime);
    return stamp;
  }

  bool copyKeepingModificationDate(const std::filesystem::path& from,
                                   const std::filesystem::path& to) const override {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return false;
    struct stat source {};
    if (stat(from.c_str(), &source) != 0) return false;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
  }

  bool createPrivateFile(const std::filesystem::path& path, std::string_view bytes) const override {
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0) return false;
    const bool written = writeAll(file.get(), bytes) && fchmod(file.get(), 0600) == 0;
    if (file.closeNow() && written) return true;
    unlink(path.c_str());
    return false;
  }
};

}  // namespace

LocalModelFileSystem& LocalModelFileSystem::system() {
  static SystemLocalModelFileSystem files;
  return files;
}

}  // namespace tavrin::formatting
