#pragma once
// The ways a user moves a data folder, for tests of what must follow it (changes a quit kept):
// renamed in place; moved to another disk with a link left at the old path; and reached through
// a link, then moved to another disk with the link pointed there. Test thread.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::testsupport {

struct FolderMove {
  std::string name;
  // A path the store named the folder by before the move still leads to it afterwards: only then
  // can a file kept away from the folder, which names it by that path, find it.
  bool oldPathLeadsThere = false;
  bool namedThroughALink = false;
  // Moves the folder the store names `named`, onto `otherDisk` where it goes to another disk;
  // the path a later launch names it by.
  std::function<std::filesystem::path(const std::filesystem::path& named,
                                      const std::filesystem::path& otherDisk)>
      move;

  // Makes the folder `real` and gives the path the store names it by before the move: itself, or
  // a link made at `link` to it.
  std::filesystem::path before(const std::filesystem::path& real, const std::filesystem::path& link) const {
    std::filesystem::create_directories(real);
    if (!namedThroughALink) return real;
    std::filesystem::create_directory_symlink(real, link);
    return link;
  }
};

inline std::vector<FolderMove> folderMoves() {
  namespace fs = std::filesystem;
  // Copied, as no rename crosses disks, then removed.
  const auto moveToDisk = [](const fs::path& from, const fs::path& otherDisk) {
    const auto to = otherDisk / from.filename();
    fs::copy(from, to, fs::copy_options::recursive);
    fs::remove_all(from);
    return to;
  };
  return {
      {"renamed", false, false,
       [](const fs::path& named, const fs::path&) {
         const auto renamed = named.parent_path() / (named.filename().string() + "-renamed");
         fs::rename(named, renamed);
         return renamed;
       }},
      {"moved to another disk with a link left at the old path", true, false,
       [moveToDisk](const fs::path& named, const fs::path& otherDisk) {
         fs::create_directory_symlink(moveToDisk(named, otherDisk), named);
         return named;
       }},
      {"reached through a link, then moved to another disk and the link pointed there", true, true,
       [moveToDisk](const fs::path& named, const fs::path& otherDisk) {
         const auto moved = moveToDisk(fs::read_symlink(named), otherDisk);
         fs::remove(named);
         fs::create_directory_symlink(moved, named);
         return named;
       }},
  };
}

}  // namespace tavrin::testsupport
