#include "pipeline/StrandedRecordingRecovery.h"

#include <algorithm>
#include <cstdio>

#include "audio/RecordingBackup.h"
#include "foundation/ExceptionText.h"
#include "foundation/UnicodeText.h"
#include "pipeline/EngineInput.h"
#include "pipeline/ParakeetTranscriptionCore.h"

namespace tavrin::pipeline {

namespace {

using audio::RecordingBackup;
using Level = foundation::DiagnosticLog::Level;

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

void StrandedRecordingRecovery::log(Level level, std::string_view eventCode, std::string_view message,
                                    const foundation::DiagnosticLog::Metadata& metadata) {
  services_.log.log("app", level, eventCode, message, metadata);
}

runtime::Task<> StrandedRecordingRecovery::run(VADProcessing* detector, Transcribe transcribe,
                                               IsHeld isHeld) {
  std::vector<std::pair<std::string, double>> backups;
  for (const auto& [id, metadata] : RecordingBackup::loadPendingRecordings(services_.backupFolder)) {
    if (isHeld && isHeld(id)) continue;
    const auto record = foundation::Uuid::parse(id);
    if (record && services_.history.fileHoldsRecord(*record)) {
      // Its record reached the history file before a kill took the backup's removal.
      RecordingBackup::remove(id, services_.backupFolder);
      log(Level::info, "recovery.auto.already_recorded", "Stranded backup already in the history; deleted",
          {{"backupID", id}});
      continue;
    }
    if (isInHistory(id)) {
      // Its record is in the list only (kept by a quit on a full disk, in a folder a logout
      // clears): the backup stays the recording's copy on disk until the file holds the record.
      log(Level::info, "recovery.auto.awaiting_history",
          "Stranded backup's record is not in the history file yet; kept", {{"backupID", id}});
      continue;
    }
    backups.emplace_back(id, metadata.durationSeconds);
  }
  if (backups.empty()) co_return;

  std::string ids;
  for (const auto& [id, duration] : backups) ids += (ids.empty() ? "" : ",") + id;
  log(Level::info, "recovery.auto.started", "Auto-recovering stranded backups into history",
      {{"count", std::to_string(backups.size())}, {"ids", ids}});
  for (const auto& [id, duration] : backups) {
    auto one = recover(id, duration, detector, transcribe);
    co_await one;
  }
}

runtime::Task<> StrandedRecordingRecovery::recover(const std::string& backupID, double durationSeconds,
                                                   VADProcessing* detector, const Transcribe& transcribe) {
  const auto& folder = services_.backupFolder;
  std::vector<float> samples;
  try {
    samples = RecordingBackup::loadSamples(backupID, folder);
  } catch (const std::exception& error) {
    log(Level::warning, "recovery.auto.failed", "Failed to recover stranded backup; deleting",
        {{"backupID", backupID}, {"error", error.what()}});
    RecordingBackup::remove(backupID, folder);
    co_return;
  }

  if (detector != nullptr) {
    std::optional<VADResult> result;
    std::exception_ptr detectorFailure;
    try {
      auto pass = detector->process(samples);
      result = co_await pass;
    } catch (...) {
      detectorFailure = std::current_exception();
    }
    if (detectorFailure) {
      // As in a dictation: a failed pass means the whole recording is transcribed.
      log(Level::warning, "vad.filter.failed", "VAD filtering failed; transcribing unfiltered audio",
          {{"backupID", backupID}, {"error", foundation::exceptionText(detectorFailure, "Unknown error")}});
    } else if (result->samples.empty() || result->isLikelyBackground()) {
      RecordingBackup::remove(backupID, folder);
      log(Level::info, "recovery.auto.no_speech", "Stranded backup contained no speech; deleted",
          {{"backupID", backupID}});
      co_return;
    } else {
      samples = std::move(result->samples);
    }
  }

  std::string transcript;
  std::exception_ptr engineFailure;
  try {
    auto text = transcribe(paddedForEngine(std::move(samples)));
    transcript = co_await text;
  } catch (...) {
    engineFailure = std::current_exception();
  }
  if (engineFailure) {
    if (ParakeetTranscriptionCore::isAudioTooShort(engineFailure)) {
      log(Level::warning, "recovery.auto.failed", "Failed to recover stranded backup; deleting",
          {{"backupID", backupID}, {"error", foundation::exceptionText(engineFailure, "Unknown error")}});
      RecordingBackup::remove(backupID, folder);
    } else {
      log(Level::warning, "recovery.auto.failed",
          "Failed to recover stranded backup; kept for the next launch",
          {{"backupID", backupID},
           {"error", foundation::exceptionText(engineFailure, "Unknown error")},
           {"backupKept", "true"}});
    }
    co_return;
  }

  const auto text = std::string(foundation::trimmed(transcript));
  if (text.empty()) {
    log(Level::info, "recovery.auto.empty", "Stranded backup transcribed to empty text; deleted",
        {{"backupID", backupID}});
    RecordingBackup::remove(backupID, folder);
    co_return;
  }
  const bool saved = recordInHistory(backupID, text, durationSeconds);
  log(Level::info, "recovery.auto.success", "Recovered stranded backup into activity",
      {{"backupID", backupID},
       {"textLength", std::to_string(foundation::graphemeCount(text))},
       {"durationSeconds", oneDecimal(durationSeconds)},
       {"backupKept", saved ? "false" : "true"}});
  // Until the history file holds the record, the backup is the recording's only copy.
  if (saved) RecordingBackup::remove(backupID, folder);
}

bool StrandedRecordingRecovery::isInHistory(const std::string& backupID) const {
  const auto id = foundation::Uuid::parse(backupID);
  if (!id) return false;
  const auto entries = services_.history.entries();
  return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.id == *id; });
}

bool StrandedRecordingRecovery::recordInHistory(const std::string& backupID, const std::string& transcript,
                                                double durationSeconds) {
  library::TranscriptionEntry entry;
  // The record takes the backup's identifier, so a later launch knows the backup was dealt with.
  entry.id = foundation::Uuid::parse(backupID).value_or(foundation::Uuid::random(services_.random));
  entry.timestamp = services_.clock.now();
  entry.durationSeconds = durationSeconds;
  entry.outcome = library::TranscriptionOutcome::stale;
  entry.source = library::ActivitySource::dictation;
  entry.eventType = library::ActivityEventType::savedAfterInterruption;
  if (services_.history.contentRetentionEnabled())
    entry.retainedContent =
        library::ActivityRetainedContent{.previewText = transcript, .copyText = transcript};
  auto entries = services_.history.entries();
  entries.insert(entries.begin(), std::move(entry));
  services_.history.setEntries(std::move(entries));
  services_.history.prune();
  return services_.history.save() && services_.history.fileHoldsRecord(entry.id);
}

}  // namespace tavrin::pipeline
