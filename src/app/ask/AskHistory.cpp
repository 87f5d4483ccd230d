// Ask turns in the activity history: the entry made when a draft is first shown and updated
// in place when it is confirmed; and the settings actions of the internal Ask diagnostics.
#include <algorithm>
#include <filesystem>

#include "app/AppState.h"
#include "ask/AskHistoryRecord.h"
#include "foundation/RandomSource.h"

namespace tavrin::app {

std::optional<foundation::Uuid> AppState::recordAskHistoryEntry(
    const AskDraftSession& session, const std::vector<ask::AssistantTurnAnswerMessage>& messages,
    std::optional<std::string> finalText, std::optional<std::string> userText,
    std::optional<backend::TavrinAskDraftKind> kind) {
  auto record =
      ask::askHistoryRecord({session.initialRequest, session.response, messages, std::move(finalText),
                             std::move(userText), kind, session.formatterLatencyMs});
  if (!record) return session.historyEntryID;
  auto& history = transcriptionHistory();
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
  entry.id = foundation::Uuid::random(foundation::SystemRandomSource::shared());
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

std::filesystem::path AppState::askDebugBundlesFolder() const {
  return environment_->directories().applicationSupportDirectory / "Tavrin" / "Compose Diagnostics";
}

void AppState::unlockAskDiagnosticsPanel() {
  setAskDiagnosticsPanelUnlocked(true);
  logInfo("compose.diagnostics.unlocked", "Internal Ask diagnostics panel unlocked", "compose");
}

void AppState::revealAskDebugBundles() {
  const auto folder = askDebugBundlesFolder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  if (error) {
    errorMessage = "Failed to reveal Ask diagnostics: " + error.message();
    return;
  }
  if (windows_) windows_->revealFile(folder);
}

void AppState::deleteAskDebugBundles() {
  try {
    ask::AskDebugBundleStore::deleteAllBundles(askDebugBundlesFolder());
  } catch (const std::exception& e) {
    errorMessage = std::string("Failed to delete Ask diagnostics: ") + e.what();
    return;
  }
  logInfo("compose.diagnostics.deleted", "Ask debug bundles deleted", "compose");
}

}  // namespace tavrin::app
