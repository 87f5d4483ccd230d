// Small helpers of the Ask turn's records (the network and activation observers are in
// RuntimeEvents).
#include <cstdio>

#include "app/AppState.h"
#include "app/ask/Ask.h"

namespace tavrin::app {

std::optional<std::string> AppState::twoDecimalText(std::optional<float> value) {
  if (!value) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*value));
  return std::string(text);
}

std::optional<backend::TavrinAskDraftRequest> AppState::buildAskDraftRequestIfPresent(
    std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
    ask::AskRequestSettings settings) const {
  if (!ask().askDraftSession) return std::nullopt;
  return ask::makeAskDraftPayload(std::move(utterance), ask().askDraftSession->initialRequest,
                                  std::move(previousDrafts), std::move(settings));
}

}  // namespace tavrin::app
