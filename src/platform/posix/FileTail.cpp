#include "foundation/FileTail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrin::foundation {

std::optional<FileTail> readFileTail(const std::filesystem::path& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  // A second name for another file (a hard link planted under a log's name) or a file of
  // another user is not ours to read.
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_nlink != 1 ||
      facts.st_uid != ::geteuid()) {
    ::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(facts.st_size);
  FileTail tail;
  tail.cut = size > maxBytes;
  // From the byte before the cut, which tells whether the bytes kept begin a line.
  const std::size_t before = tail.cut ? 1 : 0;
  const off_t start = tail.cut ? static_cast<off_t>(size - maxBytes - before) : 0;
  tail.bytes.resize(std::min(size, maxBytes) + before);
  std::size_t filled = 0;
  bool failed = false;
  while (filled < tail.bytes.size()) {
    const ssize_t n = ::pread(fd, tail.bytes.data() + filled, tail.bytes.size() - filled,
                              start + static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;  // the file shrank meanwhile: keep what was read
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  tail.bytes.resize(filled);
  if (before > 0 && filled > 0) {
    tail.startsLine = tail.bytes.front() == '\n';
    tail.bytes.erase(0, before);
  }
  return tail;
}

std::string wholeLinesOf(const FileTail& tail) {
  if (!tail.cut || tail.startsLine) return tail.bytes;
  const auto lineEnd = tail.bytes.find('\n');
  return lineEnd == std::string::npos ? std::string{} : tail.bytes.substr(lineEnd + 1);
}

}  // namespace tavrin::foundation
