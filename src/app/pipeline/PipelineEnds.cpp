// What every end of a dictation run shares: the history entry, the retained content, the
// number texts of the events, and the end without speech.
#include <algorithm>
#include <cstdio>

#include "app/pill/PillPresenter.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "audio/RecordingBackup.h"
#include "foundation/RandomSource.h"
#include "foundation/UnicodeText.h"
#include "library/history/TranscriptionHistory.h"

namespace tavrin::app {

std::string pipelineNumberText(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string pipelineErrorDescription(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string pipelineConfidenceText(std::optional<float> confidence) {
  return confidence ? pipelineNumberText("%.3f", *confidence) : "nil";
}

foundation::DiagnosticLog::Metadata normalizationDiagnosticsMetadata(
    const formatting::TextNormalizer::Result& result) {
  foundation::DiagnosticLog::Metadata metadata{
      {"normalizationPath", std::string(formatting::TextNormalizer::rawValue(result.normalizationPath))},
      {"normalizationMs", pipelineNumberText("%.0f", result.normalizationMs)},
      {"llmMs", pipelineNumberText("%.0f", result.llmLatencyMs)},
      {"fastPathEligible", result.fastPathEligible ? "true" : "false"}};
  if (result.fastPathReason) metadata["fastPathReason"] = *result.fastPathReason;
  if (result.commandRoute) {
    metadata["commandRoute"] = std::string(foundation::wireValue(*result.commandRoute));
    metadata["fieldTextContextInjected"] = result.fieldTextContextInjected ? "true" : "false";
  }
  return metadata;
}

void DictationPipeline::recordPipelineHistoryEntry(library::TranscriptionEntry entry,
                                                   const std::optional<std::string>& settledBackupID) {
  auto& history = *history_;
  if (!history.contentRetentionEnabled()) entry.retainedContent.reset();
  auto entries = history.entries();
  // The record the run's backup waits for.
  foundation::Uuid recordID = entry.id;
  // A retry's row takes the place of its dictation's failed row, at the dictation's time.
  const auto failed = std::ranges::find(entries, entry.id, &library::TranscriptionEntry::id);
  if (failed != entries.end()) {
    entry.timestamp = failed->timestamp;
    history.updateEntry(std::move(entry));
  } else {
    // A new row takes the backup's identifier: a launch after a kill then knows the recording
    // as dealt with. (A failed row keeps its own: its backup stays for the retry, and for the
    // recovery when the app ends first.)
    if (settledBackupID)
      if (const auto backupEntryID = foundation::Uuid::parse(*settledBackupID)) entry.id = *backupEntryID;
    recordID = entry.id;
    entries.insert(entries.begin(), std::move(entry));
    history.setEntries(std::move(entries));
    history.prune();
    history.save();
  }
  if (settledBackupID) neighbours_.releaseRecordingBackup(*settledBackupID, recordID);
}

library::TranscriptionEntry DictationPipeline::makePipelineHistoryEntry(
    const PipelineRun& run, library::TranscriptionOutcome outcome,
    library::ActivityEventType eventType) const {
  library::TranscriptionEntry entry;
  // A retry's row keeps its dictation's id: recorded, it replaces the failed row.
  entry.id = run.intent.retriedHistoryEntryID.value_or(
      foundation::Uuid::random(foundation::SystemRandomSource::shared()));
  entry.timestamp = main_.clock().now();
  entry.durationSeconds = run.durationSeconds();
  entry.outcome = outcome;
  entry.source =
      run.intent.isCommandMode ? library::ActivitySource::command : library::ActivitySource::dictation;
  entry.eventType = eventType;
  entry.sttEngine = "Parakeet v3";
  return entry;
}

std::optional<library::ActivityRetainedContent> makeRetainedContent(std::string_view text,
                                                                    library::ActivitySource source) {
  const auto trimmed = foundation::trimmed(text);
  if (trimmed.empty()) return std::nullopt;
  library::ActivityRetainedContent content;
  content.previewText = std::string(trimmed);
  if (source == library::ActivitySource::dictation || source == library::ActivitySource::command)
    content.copyText = std::string(trimmed);
  return content;
}

void DictationPipeline::endPipelineWithoutSpeech(const PipelineRun& run, std::string_view eventCode,
                                                 std::string_view message,
                                                 foundation::DiagnosticLog::Metadata metadata,
                                                 double historyDurationSeconds) {
  const bool current = isCurrent(run);
  if (current) {
    neighbours_.cancelTranscriptionWatchdog();
    neighbours_.setReady();
    neighbours_.resetCaptureState(true, true);
    neighbours_.clearProvisionalAskLoading();
    pillPresenter_.setPillFeedback(TransientPillState(TransientPillState::Simple::noSpeech), 1.5);
  }
  auto entry = makePipelineHistoryEntry(run, library::TranscriptionOutcome::noSpeech,
                                        library::ActivityEventType::noSpeechDetected);
  entry.durationSeconds = historyDurationSeconds;
  recordPipelineHistoryEntry(std::move(entry), run.backupID);
  log_.info(eventCode, message, "app", captureDiagnosticsMetadata(std::move(metadata), run.intent));
  if (current) neighbours_.schedulePostCaptureIdleTimers();
}

}  // namespace tavrin::app
