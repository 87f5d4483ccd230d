// Ask turns in the activity history: the entry made when a draft is first shown and updated
// in place when it is confirmed.
#include <algorithm>

#include "app/ask/Ask.h"
#include "ask/AskHistoryRecord.h"
#include "foundation/RandomSource.h"
#include "library/history/TranscriptionHistory.h"

namespace tavrin::app {

std::optional<foundation::Uuid> Ask::recordAskHistoryEntry(
    const AskDraftSession& session, const std::vector<ask::AssistantTurnAnswerMessage>& messages,
    std::optional<std::string> finalText, std::optional<std::string> userText,
    std::optional<backend::TavrinAskDraftKind> kind, std::optional<foundation::Uuid> newEntryID) {
  auto record =
      ask::askHistoryRecord({session.initialRequest, session.response, messages, std::move(finalText),
                             std::move(userText), kind, session.formatterLatencyMs});
  if (!record) return session.historyEntryID;
  auto& history = history_;
  auto entries = history.entries();
  if (session.historyEntryID) {
    const auto existing = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
      return entry.id == *session.historyEntryID;
    });
    if (existing != entries.end()) {
      auto updated = *existing;
      updated.outcome = library::TranscriptionOutcome::success;
      updated.eventType = library::ActivityEventType::askDraft;
      updated.retainedContent = std::move(record->content);
      updated.sttEngine = session.sttEngine;
      updated.sttLatencyMs = session.sttLatencyMs;
      history.updateEntry(std::move(updated));
      return session.historyEntryID;
    }
  }
  library::TranscriptionEntry entry;
  entry.id = newEntryID.value_or(foundation::Uuid::random(foundation::SystemRandomSource::shared()));
  entry.timestamp = main_.clock().now();
  entry.durationSeconds = session.captureDurationSeconds;
  entry.outcome = library::TranscriptionOutcome::success;
  entry.source = library::ActivitySource::command;
  entry.eventType = library::ActivityEventType::askDraft;
  if (history.contentRetentionEnabled()) entry.retainedContent = std::move(record->content);
  entry.sttEngine = session.sttEngine;
  entry.sttLatencyMs = session.sttLatencyMs;
  const auto id = entry.id;
  entries.insert(entries.begin(), std::move(entry));
  history.setEntries(std::move(entries));
  history.prune();
  history.save();
  return id;
}

}  // namespace tavrin::app
