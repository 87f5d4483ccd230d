// The conversion of former-layout records into current ones.
#include "library/history/TranscriptionHistory.h"

namespace tavrin::library {
namespace {

ActivitySource legacySource(const LegacyStoredTranscriptionEntry& legacy,
                            TranscriptionDestination destination) {
  if (legacy.rawCommandTranscript) return ActivitySource::command;
  switch (destination) {
    case TranscriptionDestination::cursor:
      return legacy.originalSelectedText ? ActivitySource::command : ActivitySource::dictation;
    case TranscriptionDestination::things:
      return ActivitySource::things;
    case TranscriptionDestination::clio:
      return ActivitySource::clio;
  }
  return ActivitySource::dictation;
}

ActivityEventType legacyEventType(const LegacyStoredTranscriptionEntry& legacy, TranscriptionOutcome outcome,
                                  ActivitySource source) {
  using enum ActivityEventType;
  switch (outcome) {
    case TranscriptionOutcome::tooShort:
      return captureTooShort;
    case TranscriptionOutcome::failed:
      return captureFailed;
    case TranscriptionOutcome::stale:
      return savedAfterInterruption;
    case TranscriptionOutcome::noSpeech:
      return noSpeechDetected;
    case TranscriptionOutcome::success:
      break;
  }
  switch (source) {
    case ActivitySource::things:
      return taskAddedToThings;
    case ActivitySource::clio:
      return legacyCapture;
    case ActivitySource::dictation:
      return textInserted;
    case ActivitySource::command:
      break;
  }
  const cleanup::CommandRoute route =
      legacy.commandRoute.value_or(legacy.originalSelectedText ? cleanup::CommandRoute::rewriteSelection
                                                               : cleanup::CommandRoute::snippetInsert);
  return route == cleanup::CommandRoute::rewriteSelection ? rewriteApplied : snippetInserted;
}

}  // namespace

TranscriptionEntry TranscriptionHistory::migrateLegacyEntry(const LegacyStoredTranscriptionEntry& legacy,
                                                            bool contentRetentionEnabled) {
  const TranscriptionDestination destination = legacy.destination.value_or(TranscriptionDestination::cursor);
  const TranscriptionOutcome outcome = legacy.outcome.value_or(TranscriptionOutcome::success);
  const ActivitySource source = legacySource(legacy, destination);
  TranscriptionEntry entry{
      .id = legacy.id,
      .timestamp = legacy.timestamp,
      .durationSeconds = legacy.durationSeconds,
      .outcome = outcome,
      .source = source,
      .eventType = legacyEventType(legacy, outcome, source),
      .retainedContent = std::nullopt,
      .commandRoute = legacy.commandRoute,
      .sttEngine = legacy.sttEngine,
      .sttLatencyMs = legacy.sttLatencyMs,
      .legacyTitleOverride = std::nullopt,
  };
  if (contentRetentionEnabled)
    entry.retainedContent = ActivityRetainedContent::legacyContent(source, legacy.text);
  if (source == ActivitySource::clio && outcome == TranscriptionOutcome::success) {
    entry.legacyTitleOverride = "Clio capture";
  }
  return entry;
}

}  // namespace tavrin::library
