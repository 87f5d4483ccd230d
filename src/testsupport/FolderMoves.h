#pragma once
// The ways a user moves a data folder, for tests of what must follow it (changes a quit kept):
// renamed in place; moved to another disk with a link left at the old path; reached through a
// link, then moved to another disk with the link pointed there; and reached through a link that
// is then removed, the folder named by its own path. And the ways the path it was reached by comes
// to lead to another folder, which the changes must not follow: the link pointed at another folder
// the user has, or replaced by a new, empty folder. Test thread.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::testsupport {

struct FolderMove {
  std::string name;
  // A path the store named the folder by before the move still leads to it afterwards.
  bool oldPathLeadsThere = false;
  bool namedThroughALink = false;
  // Moves the folder the store names `named`, onto `otherDisk` where it goes to another disk;
  // the path a later launch names it by.
  std::function<std::filesystem::path(const std::filesystem::path& named,
                                      const std::filesystem::path& otherDisk)>
      move;
  // The folder's own path, its links resolved, still leads to it after the move.
  bool resolvedPathLeadsThere = false;
  // The path a later launch names leads to another folder, not this one: a launch there must leave
  // the kept changes to this folder, which its own path still reaches. That other folder is new
  // and empty, or one the user had, whose store the test gives it before the launch.
  bool leadsElsewhere = false;
  bool elsewhereIsNew = false;

  // A file kept away from the folder, which names it as named and as resolved, can find it.
  bool keptAwayFindsIt() const { return oldPathLeadsThere || resolvedPathLeadsThere; }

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
      {"reached through a link, then the link removed and the folder named by its own path", false, true,
       [](const fs::path& named, const fs::path&) {
         const auto real = fs::read_symlink(named);
         fs::remove(named);
         return real;
       },
       true},
      {"reached through a link, then the link pointed at another folder that exists", false, true,
       [](const fs::path& named, const fs::path& otherDisk) {
         fs::create_directories(otherDisk / "other");
         fs::remove(named);
         fs::create_directory_symlink(otherDisk / "other", named);
         return named;
       },
       true, true},
      {"reached through a link, then the link replaced by a new, empty folder", false, true,
       [](const fs::path& named, const fs::path&) {
         fs::remove(named);
         fs::create_directory(named);
         return named;
       },
       true, true, true},
  };
}

// One row of a test of kept changes through a move: the move, where the quit kept them (beside
// the store's file, else in the runtime folder), and whether a launch and a quit on disks that
// still take nothing come before the launch with room.
struct FolderMoveCase {
  FolderMove move;
  bool keptBeside = false;
  bool fullAgain = false;

  std::string name() const {
    return move.name + (keptBeside ? ", kept beside" : ", kept in the runtime folder") +
           (fullAgain ? ", then a launch and a quit on full disks" : "");
  }
  // A launch on the path the move gives finds the kept changes.
  bool found() const { return !move.leadsElsewhere && (keptBeside || move.keptAwayFindsIt()); }
};

// Every move, with the changes kept either way; a second full quit only where they are found.
inline std::vector<FolderMoveCase> folderMoveCases() {
  std::vector<FolderMoveCase> cases;
  for (const auto& move : folderMoves())
    for (const bool keptBeside : {true, false})
      for (const bool fullAgain : {false, true})
        if (FolderMoveCase row{move, keptBeside, fullAgain}; row.found() || !fullAgain) cases.push_back(row);
  return cases;
}

}  // namespace tavrin::testsupport
