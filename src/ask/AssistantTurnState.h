#pragma once
// What the pill shows of an Ask session: the answer card with the session's exchanges
// (oldest first, the newest being answered), and the state of a follow-up question. Plain
// values compared field by field; the app state publishes new values, never edits them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAskDraft.h"

namespace tavrin::ask {

// One exchange; lists of messages are keyed by `id` (the turn id of its request).
struct AssistantTurnAnswerMessage {
  std::string id{};
  std::string userText{};
  std::string assistantText{};
  // While `assistantText` grows by streamed pieces: one value for as long as it only grows at its
  // end, another once it is set anew; none for a text set whole. A view that showed it reads a
  // longer text of the same stream as the one it showed, grown.
  std::optional<std::uint64_t> assistantTextStream{};
  std::optional<std::string> assistantNote{};
  std::optional<std::string> selectedText{};
  std::optional<std::int64_t> selectedTextOriginalLength{};
  std::optional<std::int64_t> selectedTextIncludedLength{};
  bool selectedTextTruncated = false;
  backend::TavrinAskDraftKind kind = backend::TavrinAskDraftKind::draft;
  bool missingScreenContext = false;
  bool operator==(const AssistantTurnAnswerMessage&) const = default;
};

struct AssistantTurnAnswerState {
  std::string sessionID{};
  std::string sessionTitle{};
  std::string title{};
  std::string body{};
  std::optional<std::string> speechText{};
  bool shouldSpeak = false;
  std::vector<AssistantTurnAnswerMessage> messages{};
  bool operator==(const AssistantTurnAnswerState&) const = default;
};

enum class AssistantTurnFollowUpPhase { listening, transcribing, responding };
enum class AssistantTurnFollowUpInputMode { pushToTalk, clickToSubmit };

struct AssistantTurnFollowUpState {
  AssistantTurnFollowUpPhase phase = AssistantTurnFollowUpPhase::listening;
  std::optional<std::string> transcript{};
  std::string previousAnswerBody{};
  std::optional<std::string> statusTitle{};
  AssistantTurnFollowUpInputMode inputMode = AssistantTurnFollowUpInputMode::pushToTalk;
  bool operator==(const AssistantTurnFollowUpState&) const = default;
};

}  // namespace tavrin::ask
