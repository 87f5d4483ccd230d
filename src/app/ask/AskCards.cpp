#include "app/ask/AskCards.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kAskCardsTitle = "Ask";
constexpr std::size_t kAskCardsMaxMessages = 7;

}  // namespace

ask::AssistantTurnAnswerState makeAskCard(std::string sessionID,
                                          std::vector<ask::AssistantTurnAnswerMessage> messages) {
  ask::AssistantTurnAnswerState card;
  card.sessionID = std::move(sessionID);
  card.sessionTitle = std::string(kAskCardsTitle);
  card.title = std::string(kAskCardsTitle);
  card.messages = std::move(messages);
  return card;
}

ask::AssistantTurnAnswerMessage askTurnMessage(const backend::TavrinAskDraftRequest& request,
                                               bool missingScreenContext) {
  ask::AssistantTurnAnswerMessage message;
  message.id = request.turnId;
  message.userText = request.utterance;
  if (const auto& context = request.context) {
    message.selectedText = context->selectedText;
    message.selectedTextOriginalLength = context->selectedTextOriginalLength;
    message.selectedTextIncludedLength = context->selectedTextIncludedLength;
    message.selectedTextTruncated = context->selectedTextTruncated.value_or(false);
  }
  message.missingScreenContext = missingScreenContext;
  return message;
}

std::vector<ask::AssistantTurnAnswerMessage> keepNewestAskMessages(
    std::vector<ask::AssistantTurnAnswerMessage> messages) {
  if (messages.size() > kAskCardsMaxMessages)
    messages.erase(messages.begin(), messages.end() - static_cast<std::ptrdiff_t>(kAskCardsMaxMessages));
  return messages;
}

}  // namespace tavrin::app
