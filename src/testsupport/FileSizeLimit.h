#pragma once
// A disk that fills, for tests of write failures: while this lives, no file of this process
// (or of the process given, such as the app under test) may grow past `bytes` (RLIMIT_FSIZE),
// and such a write fails with EFBIG as it would with ENOSPC on a full disk, instead of raising
// SIGXFSZ. Works without privileges. The limit is the whole process's: tests that hold one on
// themselves write no files on other threads. Test thread.

#include <cstdint>

namespace tavrin::testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  // On another process of this user, which ignores SIGXFSZ: a child started after
  // ignoreFileSizeSignal() does.
  FileSizeLimit(std::uint64_t bytes, int pid);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Space comes back: the limit the process had before.
  void lift();

  // Ignores SIGXFSZ in this process and in the children it starts from now on.
  static void ignoreFileSizeSignal();

 private:
  int pid_ = 0;  // 0: this process
  std::uint64_t previous_ = 0;
  bool lifted_ = false;
};

}  // namespace tavrin::testsupport
