#pragma once
// A settings store kept in one file per suite (for the live suite,
// $XDG_CONFIG_HOME/tavrin/<suite>.json, mode 0600: it holds snippets and
// dictionary text). Loaded once at construction; each change is visible at once
// and written later on a serial queue of the given background executor, many
// changes coalescing into one atomic write. flush() writes synchronously from any
// thread and tells whether the file now holds every change; destruction flushes.
// A file that cannot be read or parsed is moved aside (renamed with a ".corrupt-"
// suffix) and reported, never overwritten; an empty file is an empty store. One value
// of an unknown type is dropped alone, its JSON kept under the key's ".unreadable" twin.
// Two processes may share a suite: each write takes only the keys this store changed
// and merges them, under an advisory lock on "<file>.lock", onto the file as it is then,
// so neither undoes the other. A file that is a symbolic link is written through it.
// At construction, temporary files that killed writers left in the folder are removed.
// Changes a write could not store stay owed (the next change or flush tries again) and the
// store says why until a write works; at a quit keepUnsavedChanges puts them in
// "<suite>.unsaved.json" beside the file, else in the spare folder (named for this store's
// folder), and the next construction on the same folder (wherever it moved) takes them back over
// the file's content and writes them; a kept file that does not read whole is applied once, set
// aside and said, and one kept for a settings folder that no longer exists, or for another that
// still exists, is said at each launch. Each failed write keeps what the file lacks at once, as
// the quit does, so that a run that ends without its quit loses none of it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/UserDefaults.h"
#include "runtime/Executor.h"
#include "runtime/SerialQueue.h"

namespace tavrin::foundation {

struct UserDefaultsProblem {
  enum class Kind {
    corruptFileMovedAside,       // unreadable content, kept under `movedTo`; the store starts empty
    unreadableFile,              // could not be read nor moved aside; changes are kept in memory only
    writeFailed,                 // a write failed; the next change or flush tries again
    unreadableValueKeptAside,    // one value did not decode; its JSON is kept under its ".unreadable" key
    keptChangesSetAside,         // a file of kept changes did not read whole; what read is back, the file
                                 // is kept under `movedTo`
    keptChangesUnreadable,       // such a file could not be set aside either; it stays where it is
    keptChangesOfGoneFolder,     // a file of kept changes in the runtime folder is for a settings folder
                                 // that no longer exists (`movedTo`); it is not taken and stays there
    keptChangesOfAnotherFolder,  // such a file is for another settings folder that still exists
                                 // (`movedTo`), which a path it names no longer leads to; likewise
  };
  Kind kind;
  std::filesystem::path path;
  // For corruptFileMovedAside; the folder kept for, for keptChangesOfGoneFolder and
  // keptChangesOfAnotherFolder.
  std::filesystem::path movedTo;
  std::string detail;
};

class FileUserDefaults final : public UserDefaults {
 public:
  using ProblemSink = std::function<void(const UserDefaultsProblem&)>;

  // The file of a suite under a configuration folder: configHome/"tavrin"/"<suite>.json".
  // Characters other than letters, digits, ".", "_" and "-" in the suite name become
  // "-", and leading dots are dropped, so a name can never leave the folder.
  static std::filesystem::path suiteFile(const std::filesystem::path& configHome, std::string_view suiteName);

  // Reads `file` now (a missing file is an empty store). `background` runs the
  // writes; it must outlive this store. `problems` hears of corrupt files and
  // failed writes, on the thread where they happen.
  // `spareFolder` (the session's runtime folder) takes the changes a quit could not write when
  // the file's own folder cannot.
  FileUserDefaults(std::filesystem::path file, runtime::Executor& background, ProblemSink problems = {},
                   std::optional<std::filesystem::path> spareFolder = std::nullopt);
  ~FileUserDefaults() override;

  // false when the write failed or the store keeps changes in memory only.
  bool flush() override;
  const std::filesystem::path& file() const;
  std::optional<std::filesystem::path> damagedFileKeptAside() const override { return damagedFileKeptAside_; }
  std::optional<UnsavedWriteFailure> unsavedWriteFailure() const override;
  runtime::Subscription subscribeToUnsavedWriteFailure(std::function<void()> changed) override;
  std::vector<std::string> unsavedKeys() override;
  bool keepUnsavedChanges() override;
  std::optional<KeptChangesFile> changesTakenBack() const override;
  std::optional<UntakenKeptChanges> keptChangesNotTaken() const override { return keptChangesNotTaken_; }

  // The key under which the JSON of a value that did not decode is kept: "<key>.unreadable".
  static std::string unreadableKey(std::string_view key);

 private:
  struct Writer;
  void didChange() override;
  void load();
  void adopt(const Json& object);
  // Moves `file` (the store's own or a file of kept changes) aside whole and reports it as `kind`;
  // the error when it could not be moved.
  std::error_code setAside(const std::filesystem::path& file, const std::string& detail,
                           UserDefaultsProblem::Kind kind, std::filesystem::path* movedTo = nullptr);
  Json mergedContent(const Changes& changes);
  bool persist();
  // Says changes kept in `file` for a settings folder that no longer exists, or for another that a
  // path the file names no longer leads to: on stderr and to the problems, and keeps it for
  // keptChangesNotTaken.
  void sayChangesNotTaken(const std::filesystem::path& file, const KeptChanges& kept);
  // Under the writer's lock: keeps `changes` for the next launch in the first place that takes
  // them, over the kept files this store holds; the place, or none with the reason.
  std::optional<KeptChangesFile> keepChanges(const Changes& changes, std::string& reason);
  // Applies the changes an earlier run's quit kept, then writes them.
  void takeBackKeptChanges();
  KeptChangesPlaces keptChangesPlaces() const;
  // "<suite>.unsaved.json".
  std::string keptChangesFileName() const;

  std::shared_ptr<Writer> writer_;
  runtime::SerialQueue queue_;
  // Set once, by the load at construction.
  std::optional<std::filesystem::path> damagedFileKeptAside_;
  std::optional<UntakenKeptChanges> keptChangesNotTaken_;
};

}  // namespace tavrin::foundation
