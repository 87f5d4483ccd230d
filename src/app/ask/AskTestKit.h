#pragma once
// Puts Ask's answer card, follow-up and loading card in a state no operation reaches on its
// own: a card shown without its turn's side effects (the pill, the hotkey flags, the logs).
// Test code only.

#include <optional>
#include <string>
#include <utility>

#include "app/ask/Ask.h"
#include "ask/AssistantTurnState.h"

namespace tavrin::app {

struct AskTestKit {
  static void setAnswerState(Ask& owner, std::optional<ask::AssistantTurnAnswerState> answer) {
    owner.assistantTurnAnswerState_ = std::move(answer);
  }
  static void setFollowUpState(Ask& owner, std::optional<ask::AssistantTurnFollowUpState> followUp) {
    owner.assistantTurnFollowUpState_ = std::move(followUp);
  }
  static void setProvisionalLoadingSessionID(Ask& owner, std::optional<std::string> sessionID) {
    owner.provisionalAskLoadingSessionID_ = std::move(sessionID);
  }
};

}  // namespace tavrin::app
