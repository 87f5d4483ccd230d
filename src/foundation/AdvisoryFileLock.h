#pragma once
// An exclusive advisory lock between processes that share a file (two copies of the app on
// one settings suite): held on a separate lock file while the object lives. Blocks until
// the lock is granted. Any thread; one object per critical section.

#include <filesystem>

namespace tavrin::foundation {

class AdvisoryFileLock {
 public:
  // Creates `lockFile` (mode 0600) when missing. Throws std::filesystem::filesystem_error
  // when it can be neither opened nor locked.
  explicit AdvisoryFileLock(const std::filesystem::path& lockFile);
  ~AdvisoryFileLock();
  AdvisoryFileLock(const AdvisoryFileLock&) = delete;
  AdvisoryFileLock& operator=(const AdvisoryFileLock&) = delete;

 private:
  int fd_;
};

}  // namespace tavrin::foundation
