#include "platform/posix/AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::foundation::posix {

std::optional<std::string> appendToFile(const std::filesystem::path& path, std::string_view bytes,
                                        AppendDurability durability) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  std::optional<std::string> failure;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = std::strerror(errno);
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (!failure && durability == AppendDurability::flushed && ::fdatasync(fd) != 0)
    failure = std::strerror(errno);
  if (::close(fd) != 0 && !failure && errno != EINTR) failure = std::strerror(errno);
  return failure;
}

}  // namespace tavrin::foundation::posix
