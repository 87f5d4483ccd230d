#pragma once
// What every store the user writes (the settings file, the history file) owes its file: changes
// held in memory that a full or read-only disk did not take. Each such store says why its last
// write failed until one works, writes what it owes on request, and at a quit keeps what it
// still owes in a small file for the next launch: beside its own file, else in the session's
// runtime folder, which a logout or restart clears. The next launch takes those changes back.
// Values; any thread.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where a store keeps what a quit could not write, in the order it tries: beside its own file,
// then the spare folder (the session's runtime folder) when there is one.
struct KeptChangesPlaces {
  std::filesystem::path beside;
  std::optional<std::filesystem::path> spare;
  // The places as files named `fileName`, beside first.
  std::vector<KeptChangesFile> files(std::string_view fileName) const;
};

// Writes `bytes` (owner-only) to the first place that takes them, making its folder; the place,
// or none with the last failure's reason in `reason`.
std::optional<KeptChangesFile> keepChangesInFirstPlace(const std::vector<KeptChangesFile>& places,
                                                       std::string_view bytes, std::string& reason);

// Says on stderr (the log may sit on the same full disk) that `what` was kept in `kept` for the
// next launch and, for the runtime folder, what a logout or restart before then would lose.
void sayChangesKept(std::string_view what, const KeptChangesFile& kept);

// What the user can do about such a failure: free space, or make the folder writable.
std::string writeFailureRemedy(const UnsavedWriteFailure& failure);

// The cause of a failed write of a file in `folder`, from the exception it threw.
UnsavedWriteFailure unsavedWriteFailure(const std::exception& error, const std::filesystem::path& folder);

}  // namespace tavrin::foundation
