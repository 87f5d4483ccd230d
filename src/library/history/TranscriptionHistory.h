#pragma once
// The activity history: the records newest first, kept to at most 100 records of the
// last 30 days, in the file Tavrin/history.json under the application-support folder,
// rewritten whole and atomically (owner-only) after every change. Reads files of the
// former record layout and converts them. Records are decoded one by one: those that do
// not decode (or the whole file, when it is no list) are kept in a copy beside the file
// at load, which then rewrites the file with the rest, and the store tells how many and
// where; a file that exists but cannot be read is moved aside before the first save. A
// record that cannot be encoded is left out of the file (kept in memory) so it never
// blocks the others; failed saves are logged once per cause (also on stderr, as the log
// may sit on the full disk) and tried again by the next. At each failed save and at quit, the
// changes a full disk did not take (records the file lacks or holds otherwise, and the records
// deleted from the list) go to a small file of their own (beside the history, else in a spare
// folder on another file system), marked with the history's folder, which the next load on that
// folder (wherever it moved) applies to the list; one that does not read whole is applied once and
// set aside. Each such write says what the list owes now, over what a file it could not remove
// still holds, so a delete stays done, also when the run ends without its quit.
// Main executor only; the file is read and written synchronously on it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AppDirectories.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/UnsavedChanges.h"
#include "foundation/UserDefaults.h"
#include "library/history/LegacyStoredTranscriptionEntry.h"
#include "library/history/TranscriptionEntry.h"
#include "runtime/Executor.h"
#include "runtime/Published.h"

namespace tavrin::library {

class TranscriptionHistory {
 public:
  static constexpr std::int64_t maxEntries = 100;
  static constexpr double maxAge = 2'592'000;  // 30 days, in seconds
  // Whether records may keep their texts; true when never written.
  static constexpr std::string_view kSaveRecentContentKey = "privacy.saveRecentContentOnThisMac";

  // Reads the retention setting, creates the file's folder and loads the file. `log`
  // hears of records left out of the file and of failed saves; it must outlive the store.
  // `spareFolder` (the session's runtime folder) takes the records a full disk did not take at
  // quit when the history's own folder cannot.
  TranscriptionHistory(const foundation::AppDirectories& directories,
                       const foundation::UserDefaults& defaults, runtime::Executor& main,
                       foundation::DiagnosticLog& log,
                       std::optional<std::filesystem::path> spareFolder = std::nullopt);
  TranscriptionHistory(const TranscriptionHistory&) = delete;
  TranscriptionHistory& operator=(const TranscriptionHistory&) = delete;

  const std::filesystem::path& fileURL() const { return fileURL_; }

  std::vector<TranscriptionEntry> entries() const { return entries_.get(); }
  // Publishes the list (every assignment, also of an equal list). The owner inserts a
  // record at the front, then calls prune() and save().
  void setEntries(std::vector<TranscriptionEntry> entries) { entries_.set(std::move(entries)); }
  runtime::Subscription subscribe(runtime::Published<std::vector<TranscriptionEntry>>::Observer observer) {
    return entries_.subscribe(std::move(observer));
  }

  bool contentRetentionEnabled() const { return contentRetentionEnabled_; }
  // Set by the owner when the user changes the setting; it then saves or strips.
  void setContentRetentionEnabled(bool enabled) { contentRetentionEnabled_ = enabled; }

  // Reads the file, then applies the changes an earlier run could not save (see
  // keepUnsavedChanges) and saves them with it.
  void load();
  // True when the file now holds the list: written, flushed to disk and renamed into place.
  bool save();
  // Why the list is not on disk: the cause of the failure since the last successful save.
  std::optional<std::string> saveFailure() const { return saveFailure_.get(); }
  // Hears each change of saveFailure() (a cause, or none once a save worked).
  runtime::Subscription subscribeToSaveFailure(
      runtime::Published<std::optional<std::string>>::Observer observer) const {
    return saveFailure_.subscribe(std::move(observer));
  }
  // Why the file does not hold the list, as the user is told; none while it does.
  std::optional<foundation::UnsavedWriteFailure> unsavedWriteFailure() const;
  // Whether the file on disk holds a record with this id: read back, never taken from memory.
  bool fileHoldsRecord(const foundation::Uuid& id) const;
  // What the list holds that the file does not, as read back: the records it lacks or holds
  // otherwise (or a kept file still holds otherwise), and the ids of the records the file or a
  // kept file holds that the list no longer holds.
  struct UnsavedChanges {
    std::vector<TranscriptionEntry> records;
    std::vector<foundation::Uuid> removed;
    bool empty() const { return records.empty() && removed.empty(); }
  };
  UnsavedChanges unsavedChanges() const;
  // What the list holds that the file does not, as the user is told ("1 history record(s) and
  // the deletion of 2"); empty when the file holds the list.
  std::string describeUnsavedChanges() const;
  // For the quit while the file does not hold the list: writes what it lacks (the records it
  // lacks or holds otherwise, and the ids of records deleted since) to a file of their own
  // beside it, else in the spare folder, for the next load; says on stderr and in the log where
  // they went, or which records were not kept. True when nothing was lost.
  bool keepUnsavedChanges();
  // While the file does not hold the list: the records deleted since that a kept file in the
  // runtime folder holds, as read back, and only it, so that a logout or restart brings them back;
  // how many, that folder and the history's. None otherwise, also while no file there holds them.
  struct DeletesKeptInRuntimeFolder {
    std::size_t count = 0;
    std::filesystem::path folder;
    std::filesystem::path dataFolder;
    bool operator==(const DeletesKeptInRuntimeFolder&) const = default;
  };
  std::optional<DeletesKeptInRuntimeFolder> deletesKeptOnlyInRuntimeFolder() const;
  // The file this launch took back changes from that an earlier run's quit kept, while the
  // history file does not hold them yet.
  std::optional<foundation::KeptChangesFile> changesTakenBack() const { return changesTakenBack_; }
  void prune();
  void stripRetainedContent();
  // Replaces the record with the entry's id in place (without content while retention
  // is off), prunes and saves; none when no record has that id.
  std::optional<TranscriptionEntry> updateEntry(TranscriptionEntry entry);
  void deleteEntry(const foundation::Uuid& id);
  void clear();

  // What a load could not read and kept in a copy: how many records (none when the file as a
  // whole did not decode), the copy's path, and whether the file was one of changes an earlier
  // quit kept (set aside in its own folder) rather than the history file. Or changes an earlier
  // quit kept in the runtime folder for a data folder that no longer exists (`goneFolder`), or that
  // belong to another that still exists (`belongsTo`; a path they name leads here now): how many
  // (records and deletes), and the file, which is left where it is. The settings' own such
  // changes are told the same way (`ofSettings`, the folders then the settings').
  struct UnreadableRecords {
    std::optional<std::size_t> count;
    std::filesystem::path keptCopy;
    bool ofKeptChanges = false;
    std::optional<std::filesystem::path> goneFolder{};
    std::optional<std::filesystem::path> belongsTo{};
    bool ofSettings = false;
    bool operator==(const UnreadableRecords&) const = default;
  };
  // Set once the copy is written; the owner clears it when the user has been told.
  const std::optional<UnreadableRecords>& unreadableRecords() const { return unreadableRecords_; }
  void dismissUnreadableRecords() { unreadableRecords_.reset(); }

  // The current record for a former one; its text is kept only with retention on.
  static TranscriptionEntry migrateLegacyEntry(const LegacyStoredTranscriptionEntry& legacy,
                                               bool contentRetentionEnabled);

 private:
  // Reads the file into the list; true when it must be rewritten (converted, records kept
  // aside, or content stripped).
  bool loadFile();
  // Takes the retained content out of every record of the list, unsaved; true when any had some.
  bool dropRetainedContent();
  // Adds the records of the unsaved-records files to the list; true when there were any.
  bool addUnsavedRecords();
  // Where keepUnsavedChanges writes, in the order it tries.
  foundation::KeptChangesPlaces unsavedRecordsPlaces() const;
  // Writes `unsaved` to the first place that takes it and removes the other kept files it holds;
  // the place, or none with the last failure's reason in `reason`.
  std::optional<foundation::KeptChangesFile> writeUnsavedChanges(const UnsavedChanges& unsaved,
                                                                 std::string& reason);
  // Keeps what the list owes now in a kept file (the one this run holds, else a new one), or
  // removes the kept files this run holds when nothing is owed, so that what was deleted since
  // does not come back.
  void keepOwedChanges();
  // Says changes kept in `file` for a data folder that no longer exists, or for another that a
  // path the file names no longer leads to: on stderr, in the log and on the notice.
  void sayChangesNotTaken(const std::filesystem::path& file, const foundation::KeptChanges& kept);
  // Moves a file of kept changes that did not read whole aside in its folder, for the notice.
  void setUnsavedRecordsFileAside(const std::filesystem::path& file,
                                  std::optional<std::size_t> unreadableCount);
  // The records of the file on disk that decode; none when it cannot be read.
  std::vector<TranscriptionEntry> recordsInFile() const;

  // The records as the file holds them: every one that can be encoded.
  std::string encodedRecords(const std::vector<TranscriptionEntry>& records);
  // Keeps a file that did not decode or could not be read beside the new one; false
  // when that failed (the file must then stay).
  bool keepUnreadableFileAside();
  void saveFailed(std::string_view step, const std::error_code& error);

  runtime::Executor& main_;
  foundation::DiagnosticLog& log_;
  bool contentRetentionEnabled_;
  std::filesystem::path fileURL_;
  // The bytes that did not decode (the records' list, or the whole file when it is no
  // list), until a copy of them is kept; with the count of records among them.
  std::optional<std::string> unreadableFile_;
  std::optional<std::size_t> unreadableRecordCount_;
  std::optional<UnreadableRecords> unreadableRecords_;
  // True when the file exists but could not be read, until it is moved aside.
  bool fileToMoveAside_ = false;
  // The records the last save left out, each logged once.
  std::set<foundation::Uuid> unencodableRecords_;
  // The cause of the failure logged since the last successful save.
  runtime::Published<std::optional<std::string>> saveFailure_;
  foundation::WriteFailureCause saveFailureCause_ = foundation::WriteFailureCause::noSpace;
  std::optional<std::filesystem::path> spareFolder_;
  std::optional<foundation::KeptChangesFile> changesTakenBack_;
  // Unsaved-records files whose records the list holds: removed once the file holds it too (those
  // that could not be removed stay, tried again).
  std::set<std::filesystem::path> unsavedRecordsFiles_;
  runtime::Published<std::vector<TranscriptionEntry>> entries_;
};

}  // namespace tavrin::library
