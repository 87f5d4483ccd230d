#pragma once
// What every store the user writes (the settings file, the history file) owes its file: changes
// held in memory that a full or read-only disk did not take. Each such store says why its last
// write failed until one works, and keeps what it owes in a small file for the next launch at
// once, at each failed write and again at a quit, so that a run that ends without its quit loses
// none of it: beside its own file, else in the session's runtime folder, which a logout or
// restart clears and which every home of the session shares. A file beside the store's own is
// that store's, whatever folder it names (the folder may have been renamed, moved or restored
// with it); one in the runtime folder names the data folder it belongs to, and only a launch on
// that folder (by its path, through a link, the same folder under another path, or the folder
// its name was made for) takes those changes back, never one on another folder that still exists
// that a path it named leads to now; one whose folder is gone, or that another such folder owns,
// is said. A store never writes over a kept file its launch did not take. Values; any thread.

#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "foundation/WriteFailure.h"

namespace tavrin::foundation {

// Why a store's file lacks changes: the cause as the user is told, and the folder written to.
struct UnsavedWriteFailure {
  WriteFailureCause cause = WriteFailureCause::noSpace;
  std::filesystem::path folder;
  bool operator==(const UnsavedWriteFailure&) const = default;
};

// The file a quit kept changes in for the next launch, and whether it lies in the session's
// runtime folder, which a logout or restart clears (changes there are lost by either before a
// launch takes them back).
struct KeptChangesFile {
  std::filesystem::path file;
  bool clearedByLogout = false;
  bool operator==(const KeptChangesFile&) const = default;
};

// What a kept file holds for one data folder. In the spare folder, a file marked with another data
// folder is another home's (homes of one session share the runtime folder); so is an unmarked one
// (written by an earlier build), which any home's Tavrin may have left, and one that does not
// read under a name made from another folder: none is read. One whose folder is gone (renamed
// or removed since, no link left) is no home's to take, so every launch says it while the
// runtime folder keeps it; so is one whose folder, links resolved, still exists elsewhere though
// the path it names leads here now (a link pointed at this folder, or this folder made in a
// link's place): it is that folder's. Beside the store's own file every kept file is the store's.
struct KeptChanges {
  enum class State { none, anothers, unreadable, read, ofMissingFolder, ofAnotherFolder } state = State::none;
  // For read, ofMissingFolder and ofAnotherFolder: the store's own form of its changes.
  Json changes;
  std::string detail;  // for unreadable: what is wrong with the file
  // For ofMissingFolder: the data folder it names, as named; for ofAnotherFolder: the folder it
  // belongs to, links resolved.
  std::filesystem::path folder{};
};

// A kept file in the runtime folder that a launch left where it lies, though a path it names
// leads to this folder: its folder is gone, or it is another folder's that still exists. How many
// changes it holds, and the folder it was kept for (as `KeptChanges::folder`).
struct UntakenKeptChanges {
  std::filesystem::path file;
  std::filesystem::path folder;
  bool folderGone = true;
  std::size_t count = 0;
  bool operator==(const UntakenKeptChanges&) const = default;
};

// Where a store keeps what its file could not take, in the order it tries: beside its own file,
// then the spare folder (the session's runtime folder) when there is one. Every file names the
// data folder it belongs to both as the store names it and with its links resolved, and in the
// spare folder its name carries a digest of the resolved folder, so that two homes never write
// over each other's. A spare file whose resolved folder still exists and is not this folder is
// that folder's. Else it is this folder's when it names the folder either way (a folder that
// moved no longer fits the name), or when its name is this folder's own (the link it was named
// through may be gone). A store that finds a kept file it did not take where it would write keeps
// its own under the same name with a number added ("<stem>-2<ext>").
struct KeptChangesPlaces {
  // The store's own folder: the data folder the kept changes belong to.
  std::filesystem::path beside;
  std::optional<std::filesystem::path> spare;
  // Where a store writes the file named `fileName`: beside, then its named variant in the spare
  // folder.
  std::vector<KeptChangesFile> files(std::string_view fileName) const;
  // The files a launch looks into, in the order it applies them: `fileName` beside and its
  // numbered variants, then every named variant of `fileName` in the spare folder, whatever folder
  // its name was made from, each oldest first (a quit keeps in the spare folder only what the
  // folder beside did not take, and says in it what is owed over what the file beside still
  // holds).
  std::vector<KeptChangesFile> keptFiles(std::string_view fileName) const;
  // `changes` as a kept file's bytes, marked with the data folder.
  std::string marked(const Json& changes) const;
  // What the file at `place` holds for this data folder; read within the JSON reader's bound.
  KeptChanges read(const KeptChangesFile& place) const;
};

// Writes `bytes` (owner-only) to the first place that takes them, making its folder, under the
// place's name or, where a kept file lies that `held` does not name, a numbered one (a file of
// `held` that says them already is left as it is); then removes the other files of `held` (the
// kept files whose changes the store holds, which `bytes` now say); `held` becomes that place and
// the files that could not be removed. The place, or none with the last failure's reason in
// `reason` (`held` then stays as it was).
std::optional<KeptChangesFile> keepChangesInFirstPlace(const std::vector<KeptChangesFile>& places,
                                                       std::string_view bytes,
                                                       std::set<std::filesystem::path>& held,
                                                       std::string& reason);

// Removes the kept files in `held` once the store's own file holds their changes; those that
// could not be removed stay in `held`, to be tried again.
void removeKeptFiles(std::set<std::filesystem::path>& held);

// Says on stderr (the log may sit on the same full disk) that `what`, which `failure` kept off
// the disk, was kept in `kept` for the next launch and, for the runtime folder, what a logout or
// restart before then would lose.
void sayChangesKept(std::string_view what, const UnsavedWriteFailure& failure, const KeptChangesFile& kept);

// What the user can do about such a failure: free space, or make the folder writable.
std::string writeFailureRemedy(const UnsavedWriteFailure& failure);

// The cause of a failed write of a file in `folder`, from the exception it threw.
UnsavedWriteFailure unsavedWriteFailure(const std::exception& error, const std::filesystem::path& folder);

}  // namespace tavrin::foundation
