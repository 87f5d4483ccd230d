// The backups of this run's recordings. The growing backup of an armed capture: every few
// seconds the samples the recorder took since the last flush are appended to one backup file
// and flushed to disk, so a crash or a power loss during a long dictation keeps all but its
// last seconds for the recovery at the next launch. A cancelled capture removes it; a stop
// keeps it until the whole recording's backup is durable, and keeps it in that backup's place
// when that one cannot be written. A dictation's backup goes only once the history file
// holds its record. At launch the recovery transcribes what earlier runs left, and the sweep
// removes old and broken backups.
#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "app/session/RecordingBackups.h"
#include "app/session/SessionFormat.h"
#include "audio/RecordingBackup.h"
#include "foundation/RandomSource.h"
#include "foundation/TestKillPoint.h"
#include "foundation/UnsavedChanges.h"
#include "library/history/TranscriptionHistory.h"
#include "pipeline/StrandedRecordingRecovery.h"
#include "pipeline/TranscriptionProviding.h"

namespace tavrin::app {

namespace {

constexpr runtime::Duration kRecordingBackupsLiveInterval = std::chrono::seconds(2);
constexpr std::string_view kBackupNotWritten = "This dictation is not backed up.";

}  // namespace

RecordingBackups::RecordingBackups(Services services)
    : main_(services.main),
      recorder_(std::move(services.recorder)),
      environment_(std::move(services.environment)),
      history_(std::move(services.history)),
      transcriber_(std::move(services.transcriber)),
      log_(std::move(services.log)),
      neighbours_(services.neighbours) {
  // A save that works (the unsaved changes' retry, a later change) lets the waiting backups go.
  historySaveFailures_ = history_->subscribeToSaveFailure(
      [this](const std::optional<std::string>&, const std::optional<std::string>& failure) {
        if (!failure) releaseRecordedBackups();
      });
  // A record the user deleted takes its recording's backup along, or the recovery at the next
  // launch would bring the dictation back.
  historyRecords_ = history_->subscribe([this](const std::vector<library::TranscriptionEntry>& before,
                                               const std::vector<library::TranscriptionEntry>& after) {
    removeBackupsOfRecordsGone(before, after);
  });
}

void RecordingBackups::removeBackupsOfRecordsGone(const std::vector<library::TranscriptionEntry>& before,
                                                  const std::vector<library::TranscriptionEntry>& after) {
  std::set<foundation::Uuid> gone;
  for (const auto& entry : before)
    if (std::ranges::find(after, entry.id, &library::TranscriptionEntry::id) == after.end())
      gone.insert(entry.id);
  if (gone.empty()) return;
  std::erase_if(awaitingHistorySave_, [&](const auto& waiting) {
    if (!gone.contains(waiting.second)) return false;
    removeBackup(waiting.first);
    return true;
  });
  // A record taken back from a quit's kept file has its backup, from the run that made it, under
  // its own id.
  for (const auto& id : gone) {
    const std::string backupID = id.uuidString();
    if (!neighbours_.holdsRecordingBackup(backupID)) removeBackup(backupID);
  }
}

RecordingBackups::~RecordingBackups() = default;

std::optional<std::string> RecordingBackups::saveRecordingBackup(const std::vector<float>& samples,
                                                                 foundation::DiagnosticLog::Metadata extra,
                                                                 std::vector<std::string> supersedes) {
  try {
    auto identifier =
        audio::RecordingBackup::save(samples, backupFolder(), main_.clock(),
                                     foundation::SystemRandomSource::shared(), std::move(supersedes));
    rememberBackupOfThisRun(identifier);
    diskWriteFailureShown_ = false;
    extra.emplace("backupID", identifier);
    extra.emplace("samples", std::to_string(samples.size()));
    extra.emplace("durationSeconds", session_format::durationText(samples.size()));
    log_.info("backup.saved", "Recording backup saved", "app", extra);
    return identifier;
  } catch (const audio::RecordingBackup::BackupError& error) {
    if (error.kind() == audio::RecordingBackup::BackupError::Kind::emptySamples) return std::nullopt;
    log_.warning("backup.save_failed", "Failed to save recording backup", "app", {{"error", error.what()}});
  } catch (const std::exception& error) {
    log_.warning("backup.save_failed", "Failed to save recording backup", "app", {{"error", error.what()}});
    reportBackupWriteFailure("the recording backup", error);
  }
  return std::nullopt;
}

void RecordingBackups::startLiveRecordingBackup() {
  endLiveRecordingBackup();
  liveBackupSampleCount = 0;
  liveBackupIntact_ = true;
  detachedBackupID_.reset();
  std::weak_ptr<RecordingBackups> weak = weak_from_this();
  liveBackupTimer = main_.scheduleRepeating(kRecordingBackupsLiveInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->flushLiveRecordingBackup();
  });
}

void RecordingBackups::flushLiveRecordingBackup() {
  if (!neighbours_.isRecording() || !recorder_) return;
  const auto samples = recorder_->samplesFrom(liveBackupSampleCount);
  if (samples.empty()) return;
  const auto folder = backupFolder();
  try {
    if (!liveBackupID_) {
      liveBackupID_ = audio::RecordingBackup::startGrowing(folder, main_.clock());
      rememberBackupOfThisRun(*liveBackupID_);
    }
    audio::RecordingBackup::appendToGrowing(*liveBackupID_, samples, folder);
    liveBackupSampleCount += samples.size();
  } catch (const std::exception& error) {
    // The stop still saves the whole recording; only the crash safety of this one is lost.
    liveBackupIntact_ = false;
    log_.warning("backup.live_failed", "Failed to write the recording's growing backup", "app",
                 {{"error", error.what()}});
    if (liveBackupTimer) liveBackupTimer->invalidate();
    reportBackupWriteFailure("the growing recording backup", error);
  }
}

void RecordingBackups::endLiveRecordingBackup() {
  if (const auto identifier = detachLiveRecordingBackup()) {
    audio::RecordingBackup::remove(*identifier, backupFolder());
    detachedBackupID_.reset();
  }
}

std::optional<std::string> RecordingBackups::detachLiveRecordingBackup() {
  if (liveBackupTimer) liveBackupTimer->invalidate();
  liveBackupTimer.reset();
  // The stop's clean-up ends the live backup again after the stop took it over: that second
  // call must not forget the one whose tail the stop still appends.
  if (liveBackupID_) detachedBackupID_ = liveBackupID_;
  return std::exchange(liveBackupID_, std::nullopt);
}

void RecordingBackups::appendTailToGrowingBackup(const std::string& growing,
                                                 const std::vector<float>& recorded) {
  if (growing != detachedBackupID_ || !liveBackupIntact_ || recorded.size() <= liveBackupSampleCount) return;
  const std::vector<float> tail(recorded.begin() + static_cast<std::ptrdiff_t>(liveBackupSampleCount),
                                recorded.end());
  try {
    audio::RecordingBackup::appendToGrowing(growing, tail, backupFolder());
    liveBackupSampleCount = recorded.size();
  } catch (const std::exception& error) {
    liveBackupIntact_ = false;
    log_.warning("backup.live_failed", "Failed to write the recording's growing backup", "app",
                 {{"error", error.what()}});
  }
}

std::optional<std::string> RecordingBackups::settleGrowingBackup(std::optional<std::string> growing,
                                                                 std::optional<std::string> complete) {
  if (!complete) return growing;
  foundation::killHereForTests("stop.whole-backup-saved");
  if (growing) audio::RecordingBackup::remove(*growing, backupFolder());
  return complete;
}

void RecordingBackups::rememberBackupOfThisRun(const std::string& identifier) {
  // A backup whose files are gone (its dictation ended and took it) needs no sparing: the list
  // stays as short as the folder, not as long as the run.
  const auto folder = backupFolder();
  std::erase_if(recordingBackupsOfThisRun_, [&folder](const std::string& kept) {
    std::error_code error;
    return !std::filesystem::exists(folder / (kept + ".raw"), error) &&
           !std::filesystem::exists(folder / (kept + ".json"), error);
  });
  recordingBackupsOfThisRun_.insert(identifier);
}

bool RecordingBackups::isRecordingBackupOfThisRun(const std::string& backupID) const {
  return recordingBackupsOfThisRun_.contains(backupID) || neighbours_.holdsRecordingBackup(backupID);
}

void RecordingBackups::removeBackup(const std::string& backupID) {
  audio::RecordingBackup::remove(backupID, backupFolder());
}

void RecordingBackups::releaseBackupOnceRecorded(const std::string& backupID,
                                                 const foundation::Uuid& recordID) {
  if (history_->fileHoldsRecord(recordID)) {
    foundation::killHereForTests("history.entry-saved");
    removeBackup(backupID);
    releaseRecordedBackups();
    return;
  }
  awaitingHistorySave_.insert_or_assign(backupID, recordID);
  log_.warning("backup.kept_for_history", "Recording backup kept until the history is saved", "app",
               {{"backupID", backupID}, {"reason", history_->saveFailure().value_or("not in the file")}});
}

void RecordingBackups::releaseRecordedBackups() {
  const auto listed = history_->entries();
  std::erase_if(awaitingHistorySave_, [&](const auto& waiting) {
    // A record deleted since needs no backup either (its removal may not have been heard yet).
    const bool deleted =
        std::ranges::find(listed, waiting.second, &library::TranscriptionEntry::id) == listed.end();
    if (!deleted && !history_->fileHoldsRecord(waiting.second)) return false;
    removeBackup(waiting.first);
    return true;
  });
}

void RecordingBackups::reportBackupWriteFailure(std::string_view what, const std::exception& error) {
  std::fprintf(stderr, "tavrin: could not write %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               error.what());
  if (std::exchange(diskWriteFailureShown_, true)) return;
  const auto failure = foundation::unsavedWriteFailure(error, backupFolder());
  neighbours_.showDiskWriteFailure(
      failure.cause, std::string(kBackupNotWritten) + " " + foundation::writeFailureRemedy(failure));
}

runtime::Task<> RecordingBackups::recoverStrandedBackups() {
  if (strandedRecoveryStarted_ || !transcriber_) co_return;
  strandedRecoveryStarted_ = true;
  pipeline::StrandedRecordingRecovery recovery({backupFolder(), *history_, environment_->diagnosticLog(),
                                                main_.clock(), foundation::SystemRandomSource::shared()});
  auto transcriber = transcriber_;
  // The detector's passes and probes share its one queue with the dictations' passes.
  auto detector = neighbours_.speechDetector();
  auto recovering = recovery.run(
      detector.get(),
      [transcriber](std::vector<float> samples) { return transcriber->transcribe(std::move(samples), {}); },
      [weak = weak_from_this()](const std::string& backupID) {
        auto self = weak.lock();
        return self && self->isRecordingBackupOfThisRun(backupID);
      });
  co_await recovering;
  strandedRecoveryFinished_ = true;
  sweepRecordingBackups();
}

void RecordingBackups::sweepRecordingBackups() {
  // A recording whose record the history file does not hold (in memory only, or taken back from
  // a quit's kept file) has its backup as its one copy on disk, however old (the recovery records
  // old recordings too).
  std::set<std::string> unsavedRecords;
  for (const auto& entry : history_->unsavedChanges().records) unsavedRecords.insert(entry.id.uuidString());
  audio::RecordingBackup::pendingBackups(backupFolder(), main_.clock(), [&](const std::string& backupID) {
    if (backupID == liveBackupID_ || awaitingHistorySave_.contains(backupID) ||
        unsavedRecords.contains(backupID))
      return true;
    return !strandedRecoveryFinished_ && !recordingBackupsOfThisRun_.contains(backupID);
  });
}

void RecordingBackups::scheduleRecordingBackupSweep(runtime::Duration interval) {
  if (recordingBackupSweepTimer_) recordingBackupSweepTimer_->invalidate();
  recordingBackupSweepTimer_ = main_.scheduleRepeating(interval, [weak = weak_from_this()](runtime::Timer&) {
    if (auto self = weak.lock()) self->sweepRecordingBackups();
  });
}

void RecordingBackups::teardown() {
  if (recordingBackupSweepTimer_) recordingBackupSweepTimer_->invalidate();
  historySaveFailures_.cancel();
  // The quit's last save of the history came first; a backup still waiting stays for the
  // recovery at the next launch.
  releaseRecordedBackups();
}

std::filesystem::path RecordingBackups::backupFolder() const {
  return environment_->directories().recordingBackupDirectory();
}

}  // namespace tavrin::app
