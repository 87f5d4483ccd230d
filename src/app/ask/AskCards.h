#pragma once
// The pieces of the pill's Ask card that both the card's presentation and the pipeline's
// Ask turn build: the card of a session, the exchange of a request before its answer, and
// the cut to the newest exchanges a card keeps.

#include <string>
#include <vector>

#include "ask/AssistantTurnState.h"
#include "backend/TavrinAskDraft.h"

namespace tavrin::app {

// The card titled "Ask" with the session's exchanges, oldest first.
ask::AssistantTurnAnswerState makeAskCard(std::string sessionID, std::vector<ask::AssistantTurnAnswerMessage> messages);

// The exchange of a request: its turn id, the utterance and the selection it was sent with.
ask::AssistantTurnAnswerMessage askTurnMessage(const backend::TavrinAskDraftRequest& request,
                                               bool missingScreenContext);

// The newest seven exchanges, oldest first.
std::vector<ask::AssistantTurnAnswerMessage> keepNewestAskMessages(
    std::vector<ask::AssistantTurnAnswerMessage> messages);

}  // namespace tavrin::app
