#include "platform/posix/AppendFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin::foundation::posix {
namespace {

std::optional<std::string> writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// The length of the file's first `size` bytes up to and with their last line feed; none when
// they cannot be read.
std::optional<off_t> wholeLinesLength(int fd, off_t size) {
  char last = '\n';
  if (size == 0) return 0;
  if (::pread(fd, &last, 1, size - 1) != 1) return std::nullopt;
  if (last == '\n') return size;
  // A torn tail is rare and short: read back from the end until a line feed.
  char buffer[4096];
  for (off_t end = size; end > 0;) {
    const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof buffer));
    const auto wanted = static_cast<std::size_t>(end - start);
    if (::pread(fd, buffer, wanted, start) != static_cast<ssize_t>(wanted)) return std::nullopt;
    for (auto at = wanted; at > 0; --at)
      if (buffer[at - 1] == '\n') return start + static_cast<off_t>(at);
    end = start;
  }
  return 0;
}

// Opens the file of lines at `path` and waits for the other writers' lock on it, held until
// the descriptor is closed; -1 (errno set) when it cannot be opened.
int openLockedLineFile(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | flags, 0644);
  if (fd < 0) return fd;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace

std::optional<std::string> appendToFile(const std::filesystem::path& path, std::string_view bytes,
                                        AppendDurability durability) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  std::optional<std::string> failure = writeWhole(fd, bytes);
  if (!failure && durability == AppendDurability::flushed && ::fdatasync(fd) != 0)
    failure = std::strerror(errno);
  if (::close(fd) != 0 && !failure && errno != EINTR) failure = std::strerror(errno);
  return failure;
}

std::optional<std::string> appendLine(const std::filesystem::path& path, std::string_view line) {
  // Locked until the close: no other writer appends between the check of the end and the cut.
  const int fd = openLockedLineFile(path, O_CREAT | O_APPEND);
  if (fd < 0) return std::string(std::strerror(errno));
  struct stat info {};
  std::optional<off_t> end;
  if (::fstat(fd, &info) == 0) end = wholeLinesLength(fd, info.st_size);
  std::string_view separator;
  if (end && *end < info.st_size && ::ftruncate(fd, *end) != 0) {
    // The torn line stays; the record at least starts on a line of its own.
    separator = "\n";
    end = info.st_size;
  }
  std::optional<std::string> failure = writeWhole(fd, separator);
  if (!failure) failure = writeWhole(fd, line);
  // What part of the line got written goes again, so the file ends in a whole line.
  if (failure && end) (void)::ftruncate(fd, *end);
  if (::close(fd) != 0 && !failure && errno != EINTR) failure = std::strerror(errno);
  return failure;
}

std::optional<std::string> moveWholeLines(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  // Locked until the moved file is closed: a writer that opened it before the move appends its
  // whole line after the cut, never in the middle of it.
  const int fd = openLockedLineFile(from, 0);
  if (fd < 0) {
    // A file that cannot be opened for writing cannot be cut: it moves as it is.
    if (::rename(from.c_str(), to.c_str()) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
  }
  std::optional<std::string> failure;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = std::strerror(errno);
  } else if (const auto end = wholeLinesLength(fd, info.st_size); !end) {
    failure = "its last line could not be read";
  } else if (*end < info.st_size && ::ftruncate(fd, *end) != 0) {
    failure = std::strerror(errno);
  }
  if (::rename(from.c_str(), to.c_str()) != 0 && !failure) failure = std::strerror(errno);
  ::close(fd);
  return failure;
}

}  // namespace tavrin::foundation::posix
