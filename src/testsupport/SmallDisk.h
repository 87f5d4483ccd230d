#pragma once
// A small disk of the test's own, for tests of full and read-only disks: a tmpfs of a given size
// mounted on a folder, in a mount table private to this process and to the processes it starts
// from then on, which the test fills before a write, frees, makes read-only, or clears as a
// logout clears the session's runtime folder. Root gets a mount table of its own; anyone else
// gets one inside a user namespace where it is root (as `unshare --user --map-root-user
// --mount` does), which needs a process that runs one thread. Test thread: the mount table is
// the calling thread's, so the test reads and starts processes from it.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::testsupport {

class SmallDisk {
 public:
  // Mounts a disk of `bytes` on `folder` (made when missing; what it held is hidden while the
  // disk is there). None when this process cannot have a mount table of its own: `whyNot` says
  // why.
  static std::unique_ptr<SmallDisk> mount(const std::filesystem::path& folder, std::uint64_t bytes,
                                          std::string& whyNot);
  // Unmounts the disk; what it held goes with it.
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Fills the disk with a file of its own, then gives back `room` bytes (whole pages) of it.
  void fill(std::uint64_t room = 0);
  // Removes that file: the space comes back.
  void free();
  // Remounts the disk read-only, or writable again.
  void setReadOnly(bool readOnly);
  // Removes everything on the disk, as a logout clears the session's runtime folder.
  void clear();
  // Puts `elsewhere` (a folder of another disk) in place of the disk's `subfolder`, so that what
  // goes there (a log the test follows) takes none of the disk's room.
  void keepOffTheDisk(const std::filesystem::path& subfolder, const std::filesystem::path& elsewhere);

 private:
  explicit SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path filler() const { return folder_ / ".small-disk-filler"; }

  std::filesystem::path folder_;
};

}  // namespace tavrin::testsupport

// Mounts a small disk as `disk` (a std::unique_ptr<SmallDisk>) in a test body; without a mount
// table of its own the test fails under CI and is skipped by hand.
#define TAVRIN_MOUNT_SMALL_DISK(disk, folder, bytes)                                                       \
  std::string disk##WhyNot;                                                                                \
  auto disk = ::tavrin::testsupport::SmallDisk::mount((folder), (bytes), disk##WhyNot);                    \
  if (!disk) {                                                                                             \
    if (std::getenv("CI") != nullptr) FAIL() << "CI must run this test on a small disk: " << disk##WhyNot; \
    GTEST_SKIP() << "needs a mount table of its own: " << disk##WhyNot;                                    \
  }
