#include "ask/AskHistoryRecord.h"

#include <algorithm>

#include "ask/AskContentBlock.h"
#include "foundation/UnicodeText.h"

namespace tavrin::ask {

std::vector<std::string> collectDistinctDraftTexts(const std::vector<AssistantTurnAnswerMessage>& messages,
                                                   const std::string& text) {
  std::vector<std::string> drafts;
  const auto add = [&drafts](std::string candidate) {
    if (!candidate.empty() && std::find(drafts.begin(), drafts.end(), candidate) == drafts.end())
      drafts.push_back(std::move(candidate));
  };
  for (const auto& message : messages) add(std::string(foundation::trimmed(message.assistantText)));
  add(text);
  return drafts;
}

std::vector<library::ActivityAskVersion> collectAskVersions(
    const std::vector<AssistantTurnAnswerMessage>& messages, const std::string& text,
    backend::TavrinAskDraftKind kind) {
  std::vector<library::ActivityAskVersion> versions;
  for (const auto& message : messages) {
    const std::string_view answer = foundation::trimmed(message.assistantText);
    if (!answer.empty()) versions.push_back({std::string(answer), message.kind});
  }
  const bool present =
      std::any_of(versions.begin(), versions.end(), [&](const auto& v) { return v.text == text; });
  if (!text.empty() && !present) versions.push_back({text, kind});
  return versions;
}

std::optional<AskHistoryRecord> askHistoryRecord(const AskHistoryInput& input) {
  const std::string text(foundation::trimmed(input.finalText.value_or(input.response.text)));
  if (text.empty()) return std::nullopt;
  const backend::TavrinAskDraftKind kind = input.kind                ? *input.kind
                                           : !input.messages.empty() ? input.messages.back().kind
                                                                     : input.response.kind.value;
  std::string userText;
  if (input.userText)
    userText = foundation::trimmed(*input.userText);
  else if (!input.messages.empty())
    userText = foundation::trimmed(input.messages.back().userText);
  if (userText.empty()) userText = input.initialRequest.utterance;

  library::ActivityRetainedContent content;
  content.previewText = text;
  content.copyText = AskContentBlock::plainText(text, kind);
  content.userText = userText;
  if (const auto& context = input.initialRequest.context) {
    content.selectedText = context->selectedText;
    content.selectedTextTruncated = context->selectedTextTruncated;
    content.appName = context->appName;
    content.appCategory = context->appCategory;
    content.url = context->url;
  }
  content.sessionTitle = "Ask";
  content.draftVersions = collectDistinctDraftTexts(input.messages, text);
  content.askKind = kind;
  content.askVersions = collectAskVersions(input.messages, text, input.response.kind.value);
  content.model = input.response.model;
  content.providerProfile = input.response.providerProfile;
  content.formatterLatencyMs = static_cast<std::int64_t>(std::llround(input.formatterLatencyMs));
  return AskHistoryRecord{text, kind, std::move(content)};
}

}  // namespace tavrin::ask
