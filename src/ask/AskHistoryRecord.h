#pragma once
// What the activity history keeps of an Ask turn: the text shown or confirmed, its kind, what
// the user asked, every distinct draft of the session and the context the request carried.
// The app state adds or updates the entry with it. Pure, any thread.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ask/AssistantTurnState.h"
#include "backend/TavrinAskDraft.h"
#include "library/history/TranscriptionEntry.h"

namespace tavrin::ask {

struct AskHistoryInput {
  const backend::TavrinAskDraftRequest& initialRequest;
  const backend::TavrinAskDraftResponse& response;
  const std::vector<AssistantTurnAnswerMessage>& messages;
  std::optional<std::string> finalText{};
  std::optional<std::string> userText{};
  std::optional<backend::TavrinAskDraftKind> kind{};
  double formatterLatencyMs = 0;
};

struct AskHistoryRecord {
  std::string text;
  backend::TavrinAskDraftKind kind = backend::TavrinAskDraftKind::draft;
  library::ActivityRetainedContent content;
};

// None when the text to record is blank.
std::optional<AskHistoryRecord> askHistoryRecord(const AskHistoryInput& input);

// Each message's trimmed answer once (first kept, blanks dropped), then `text` unless present.
std::vector<std::string> collectDistinctDraftTexts(const std::vector<AssistantTurnAnswerMessage>& messages,
                                                   const std::string& text);
// One version per message with a non-blank answer, then `text` with `kind` unless present.
std::vector<library::ActivityAskVersion> collectAskVersions(
    const std::vector<AssistantTurnAnswerMessage>& messages, const std::string& text,
    backend::TavrinAskDraftKind kind);

}  // namespace tavrin::ask
