#pragma once
// The recording backups of this run: it owns the list of backup files this run wrote in the
// backup folder, the growing backup of an armed capture with its flush timer and the samples
// it holds, the stranded-recording recovery's once-per-process flags, the hourly sweep's
// timer, and the backups whose dictation's record the history file does not hold yet (each goes
// once the file, read back, holds it, or with its record when the user deletes that). It needs the main
// executor and clock, the recorder (the samples a flush appends), the app's environment (the backup folder
// and the log the recovery writes to), the history, the dictation engine the recovery transcribes with, the
// log, and, through RecordingBackupsNeighbours, whether a capture records now, which backups the session
// holds, the speech detector and the pill's card when a backup cannot be written. Main executor
// only; owned by the app state through a shared_ptr and lent to the capture session; its timers
// hold it weakly.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/RecordingBackupsNeighbours.h"
#include "audio/AudioRecording.h"
#include "foundation/AppEnvironment.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/Uuid.h"
#include "runtime/Executor.h"
#include "runtime/RunLoop.h"
#include "runtime/Subscription.h"
#include "runtime/Task.h"

namespace tavrin::library {
class TranscriptionHistory;
struct TranscriptionEntry;
}  // namespace tavrin::library
namespace tavrin::pipeline {
class TranscriptionProviding;
}

namespace tavrin::app {

class RecordingBackups final : public std::enable_shared_from_this<RecordingBackups> {
 public:
  struct Services {
    runtime::RunLoop& main;
    std::shared_ptr<audio::AudioRecording> recorder;
    std::shared_ptr<foundation::AppEnvironment> environment;
    std::shared_ptr<library::TranscriptionHistory> history;
    // The dictation engine; none: no recovery runs.
    std::shared_ptr<pipeline::TranscriptionProviding> transcriber;
    foundation::LogWriter log;
    // Outlives this object.
    RecordingBackupsNeighbours& neighbours;
  };
  explicit RecordingBackups(Services services);
  ~RecordingBackups();
  RecordingBackups(const RecordingBackups&) = delete;
  RecordingBackups& operator=(const RecordingBackups&) = delete;

  // ---- A capture's backups (RecordingBackups.cpp).
  // Saves a crash-safe copy that replaces the backups `supersedes` names and logs the outcome;
  // none when nothing was written.
  std::optional<std::string> saveRecordingBackup(const std::vector<float>& samples,
                                                 foundation::DiagnosticLog::Metadata extra,
                                                 std::vector<std::string> supersedes = {});
  // Removes a backup from the backup folder.
  void removeBackup(const std::string& backupID);
  // Removes the backup of a dictation whose record was just added to the history, once the
  // history file, read back, holds it: at once, else after a later save (the unsaved changes'
  // retry, or the quit's). A record in memory or in a quit's kept file never counts: a backup
  // still waiting at quit stays for the recovery at the next launch.
  void releaseBackupOnceRecorded(const std::string& backupID, const foundation::Uuid& recordID);
  // The growing backup of an armed capture: started with the capture's timers, flushed every
  // few seconds. A capture that drops its audio removes it (endLiveRecordingBackup); one that
  // keeps its audio takes it over first (detachLiveRecordingBackup) and lets it go only once
  // the whole recording's backup is on disk (settleGrowingBackup), so a crash at any moment
  // leaves a copy.
  void startLiveRecordingBackup();
  void flushLiveRecordingBackup();
  void endLiveRecordingBackup();
  std::optional<std::string> detachLiveRecordingBackup();
  // Appends to the detached growing backup what the recorder took since its last flush (the
  // recorder's samples are `recorded`), so that a kill before the whole recording's backup
  // is written loses nothing.
  void appendTailToGrowingBackup(const std::string& growing, const std::vector<float>& recorded);
  // The backup that holds the capture now: `complete` when it was written (the growing one is
  // removed then), else the growing one.
  std::optional<std::string> settleGrowingBackup(std::optional<std::string> growing,
                                                 std::optional<std::string> complete);
  // Whether a backup belongs to this run of the app (live, held for a stall restart or a
  // retry, or handed to a transcription), so the stranded-recording recovery leaves it.
  bool isRecordingBackupOfThisRun(const std::string& backupID) const;

  // ---- The recovery and the sweep (RecordingBackups.cpp).
  // Recordings an earlier run left behind go into the history, once per process, whatever
  // their age; only then does the sweep take the backups of earlier runs.
  runtime::Task<> recoverStrandedBackups();
  // Removes backups older than a day (failed dictations' audio), leftovers of killed writes and
  // raw files without a description; leaves the growing backup, the backups of records the
  // history file does not hold yet and, until the recovery has run, every backup an earlier
  // run left. At launch and every hour.
  void sweepRecordingBackups();
  // Sweeps every `interval` from now on, replacing an earlier schedule.
  void scheduleRecordingBackupSweep(runtime::Duration interval);
  // Stops the timers and removes the waiting backups the history file now holds; the app
  // state's teardown calls it after the quit's last save of the history.
  void teardown();

 private:
  std::filesystem::path backupFolder() const;
  void rememberBackupOfThisRun(const std::string& identifier);
  // Removes the waiting backups whose records the history file now holds or the list no longer
  // does.
  void releaseRecordedBackups();
  // Removes the backups of the records `before` held that `after` does not (deleted, cleared).
  void removeBackupsOfRecordsGone(const std::vector<library::TranscriptionEntry>& before,
                                  const std::vector<library::TranscriptionEntry>& after);
  // Says on stderr (the log may sit on the same full disk), and on the pill once until
  // a backup is written again, that a backup could not be written and why.
  void reportBackupWriteFailure(std::string_view what, const std::exception& error);

  runtime::RunLoop& main_;
  std::shared_ptr<audio::AudioRecording> recorder_;
  std::shared_ptr<foundation::AppEnvironment> environment_;
  std::shared_ptr<library::TranscriptionHistory> history_;
  std::shared_ptr<pipeline::TranscriptionProviding> transcriber_;
  foundation::EventLog log_;
  RecordingBackupsNeighbours& neighbours_;
  // The growing backup, its flush timer and the recorder samples it holds.
  std::optional<runtime::Timer> liveBackupTimer;
  std::optional<std::string> liveBackupID_;
  std::size_t liveBackupSampleCount = 0;
  // False once a flush failed: the raw file may end in part of a write.
  bool liveBackupIntact_ = true;
  // The growing backup last detached, while its tail may still be appended.
  std::optional<std::string> detachedBackupID_;
  // Backups whose dictation's record (by its id) the history file does not hold yet.
  std::map<std::string, foundation::Uuid> awaitingHistorySave_;
  runtime::Subscription historySaveFailures_;
  runtime::Subscription historyRecords_;
  // The pill said a backup cannot be written; it says so again only after one was.
  bool diskWriteFailureShown_ = false;
  std::set<std::string> recordingBackupsOfThisRun_;
  // The recovery runs once per process; the sweep spares earlier runs' backups until it ends.
  bool strandedRecoveryStarted_ = false;
  bool strandedRecoveryFinished_ = false;
  std::optional<runtime::Timer> recordingBackupSweepTimer_;
};

}  // namespace tavrin::app
