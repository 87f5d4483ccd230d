// POSIX implementation of foundation/AdvisoryFileLock.h: flock on an open lock file; the
// kernel drops the lock when the holder exits, also when it is killed.

#include "foundation/AdvisoryFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavrin::foundation {

AdvisoryFileLock::AdvisoryFileLock(const std::filesystem::path& lockFile)
    : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  const auto fail = [&](const char* step) {
    throw std::filesystem::filesystem_error(step, lockFile, std::error_code{errno, std::generic_category()});
  };
  if (fd_ < 0) fail("cannot open the lock file");
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd_);
    errno = error;
    fail("cannot lock the lock file");
  }
}

AdvisoryFileLock::~AdvisoryFileLock() { ::close(fd_); }

}  // namespace tavrin::foundation
