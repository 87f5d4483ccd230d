#include "ui/pill/PillAnswerCard.h"

#include <algorithm>
#include <cmath>

#include "ask/AskContentBlock.h"
#include "foundation/UnicodeText.h"

namespace tavrin::ui::pill {

namespace {

using Phase = ::tavrin::ask::AssistantTurnFollowUpPhase;
using InputMode = ::tavrin::ask::AssistantTurnFollowUpInputMode;

int messageCount(const std::optional<AnswerState>& answer) {
  return answer ? static_cast<int>(answer->messages.size()) : 0;
}

std::string trimmedCopy(std::string_view text) { return std::string(foundation::trimmed(text)); }

bool sameExchangeIDs(const AnswerState& a, const AnswerState& b) {
  return std::equal(a.messages.begin(), a.messages.end(), b.messages.begin(), b.messages.end(),
                    [](const AnswerMessage& x, const AnswerMessage& y) { return x.id == y.id; });
}

bool followUpInProgress(const std::optional<FollowUpState>& followUp) {
  return followUp && (followUp->phase == Phase::transcribing || followUp->phase == Phase::responding);
}

}  // namespace

const AnswerMessage* currentAssistantMessage(const std::optional<AnswerState>& answer, int index) {
  const int count = messageCount(answer);
  if (count == 0) return nullptr;
  return &answer->messages[static_cast<std::size_t>(std::min(count - 1, std::max(0, index)))];
}

AnswerPager answerPager(const std::optional<AnswerState>& answer, int index) {
  const int count = messageCount(answer);
  return {count >= 2, count >= 2 && index >= 1, count >= 2 && index < count - 1};
}

int previousMessageIndex(const std::optional<AnswerState>& answer, int index) {
  const int count = messageCount(answer);
  if (count == 0) return index;
  return std::max(0, std::min(count - 1, index - 1));
}

int nextMessageIndex(const std::optional<AnswerState>& answer, int index) {
  const int count = messageCount(answer);
  if (count == 0) return index;
  return std::min(count - 1, index + 1);
}

std::optional<std::string> viewedMessageID(const std::optional<AnswerState>& answer, int index) {
  const auto* message = currentAssistantMessage(answer, index);
  return message ? std::optional(message->id) : std::nullopt;
}

std::optional<std::string> answerStateChanged(const std::optional<AnswerState>& old,
                                              const std::optional<AnswerState>& now, AnswerCardState& card) {
  if (!(now && old && sameExchangeIDs(*old, *now))) {
    card.messageIndex = std::max(0, messageCount(now) - 1);
    card.expandedPromptIDs.clear();
    card.expandedSelectionIDs.clear();
  }
  card.copied = false;
  return viewedMessageID(now, card.messageIndex);
}

AnswerBody answerBody(const std::optional<AnswerState>& answer, const std::optional<FollowUpState>& followUp,
                      const AnswerCardState& card) {
  AnswerBody body;
  const auto* message = currentAssistantMessage(answer, card.messageIndex);
  if (message) {
    body.answerText = message->assistantText;
    body.answerTextStream = message->assistantTextStream;
    body.kind = message->kind;
  } else if (answer) {
    body.answerText = answer->body;
  }
  const bool inProgress = followUpInProgress(followUp);
  body.inProgress = inProgress;
  if (inProgress && followUp->transcript)
    body.requestText = trimmedCopy(*followUp->transcript);
  else if (message)
    body.requestText = message->userText;
  if (message && message->selectedText) body.selectedText = trimmedCopy(*message->selectedText);
  if (message && message->assistantNote) body.note = trimmedCopy(*message->assistantNote);
  const bool answerBlank = foundation::trimmed(body.answerText).empty();
  body.loading = inProgress && answerBlank;
  body.screenNotice = message && message->missingScreenContext;
  body.edgeFades = !body.loading && (!answerBlank || !body.selectedText.empty() || !body.note.empty() ||
                                     !body.requestText.empty());
  body.showsContextCard = !body.requestText.empty() || !body.selectedText.empty();
  body.showsNote = !body.note.empty() && !body.loading;
  body.requestExpansionID = message ? message->id : std::string("ask-loading");
  body.requestExpanded = card.expandedPromptIDs.contains(body.requestExpansionID);
  body.selectionExpanded = message && card.expandedSelectionIDs.contains(message->id);
  return body;
}

AnswerFooterKind answerFooterKind(const std::optional<AnswerState>& answer,
                                  const std::optional<FollowUpState>& followUp, int index) {
  if (followUp) return AnswerFooterKind::followUp;
  const auto* message = currentAssistantMessage(answer, index);
  return message && message->kind == backend::TavrinAskDraftKind::answer ? AnswerFooterKind::answerActions
                                                                         : AnswerFooterKind::draftActions;
}

std::optional<std::string> followUpStatusTitle(const FollowUpState& followUp) {
  if (followUp.statusTitle) return followUp.statusTitle;
  switch (followUp.phase) {
    case Phase::listening:
      return "Listening";
    case Phase::transcribing:
      return "Transcribing";
    case Phase::responding:
      return std::nullopt;
  }
  return std::nullopt;
}

FollowUpFooter followUpFooter(const FollowUpState& followUp) {
  FollowUpFooter footer;
  if (followUp.phase == Phase::responding) {
    footer.spinnerRowOnly = true;
    footer.spinner = true;
    return footer;
  }
  footer.title = followUpStatusTitle(followUp);
  footer.showsButtons = followUp.inputMode == InputMode::clickToSubmit && followUp.phase == Phase::listening;
  footer.levelBars = followUp.phase == Phase::listening;
  footer.spinner = followUp.phase == Phase::transcribing;
  return footer;
}

std::optional<AnswerSource> shownAnswerSource(const std::optional<AnswerState>& answer, int index) {
  if (!answer) return std::nullopt;
  if (const auto* message = currentAssistantMessage(answer, index))
    return AnswerSource{&message->assistantText, message->kind};
  return AnswerSource{&answer->body, backend::TavrinAskDraftKind::draft};
}

std::optional<std::string> answerCopyText(const std::optional<AnswerState>& answer, int index) {
  const auto source = shownAnswerSource(answer, index);
  if (!source) return std::nullopt;
  std::string text = trimmedCopy(::tavrin::ask::AskContentBlock::plainText(*source->text, source->kind));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<AnswerInsert> answerInsert(const std::optional<AnswerState>& answer, int index) {
  if (!answer) return std::nullopt;
  if (const auto* message = currentAssistantMessage(answer, index))
    return AnswerInsert{message->id, message->assistantText};
  return AnswerInsert{std::nullopt, answer->body};
}

SkeletonHighlight skeletonHighlight(double barWidth, double seconds, bool reduceMotion) {
  constexpr double kPeriod = 1.35;
  const double width = std::max(64.0, 0.42 * barWidth);
  if (reduceMotion) return {width, 0};
  const double t = std::fmod(std::max(seconds, 0.0), kPeriod);
  return {width, (t / kPeriod * 2.4 - 0.8) * barWidth};
}

}  // namespace tavrin::ui::pill
