#pragma once
// The rules of the pill's Ask answer card without drawing: which exchange is shown and the
// pager, what the body shows (request, selection, notices, skeleton or answer), which footer
// applies and what the follow-up footer holds, the text a copy puts on the clipboard, the
// write-back of the viewed exchange, and the loading skeleton's moving highlight.
// Pure functions of the app state's Ask records and the card's own state; main executor.

#include <optional>
#include <set>
#include <string>

#include "ask/AssistantTurnState.h"

namespace tavrin::ui::pill {

using AnswerState = ::tavrin::ask::AssistantTurnAnswerState;
using AnswerMessage = ::tavrin::ask::AssistantTurnAnswerMessage;
using FollowUpState = ::tavrin::ask::AssistantTurnFollowUpState;

// The card's own state, kept across rebuilds.
struct AnswerCardState {
  int messageIndex = 0;
  std::set<std::string> expandedPromptIDs;
  std::set<std::string> expandedSelectionIDs;
  bool copied = false;
  bool operator==(const AnswerCardState&) const = default;
};

// The exchange at the index clamped into the list; none without a state or exchanges.
const AnswerMessage* currentAssistantMessage(const std::optional<AnswerState>& answer, int index);

// The pager shows only when there is another exchange to page to.
struct AnswerPager {
  bool shown = false;
  bool previousEnabled = false;
  bool nextEnabled = false;
};
AnswerPager answerPager(const std::optional<AnswerState>& answer, int index);
// The index after the previous or next button; unchanged without exchanges. Never wraps.
int previousMessageIndex(const std::optional<AnswerState>& answer, int index);
int nextMessageIndex(const std::optional<AnswerState>& answer, int index);

// A new answer state: the page and the expansions stay when the exchange ids are the same
// list, else the card jumps to the newest exchange with everything collapsed; the copy
// confirmation ends. Returns the id to publish as viewed.
std::optional<std::string> answerStateChanged(const std::optional<AnswerState>& old,
                                              const std::optional<AnswerState>& now, AnswerCardState& card);
// The id of the exchange shown at `index`; none without exchanges.
std::optional<std::string> viewedMessageID(const std::optional<AnswerState>& answer, int index);

// What the scrolling body shows, evaluated on every rebuild.
struct AnswerBody {
  std::string answerText;  // A, not trimmed
  // The stream the answer text grows in, while it does (see AssistantTurnAnswerMessage).
  std::optional<std::uint64_t> answerTextStream;
  std::string requestText;   // P
  std::string selectedText;  // S, trimmed; empty: no selection
  std::string note;          // N, trimmed
  std::optional<backend::TavrinAskDraftKind> kind;
  bool loading = false;
  // A follow-up is being transcribed or answered: the answer shown is not the last word yet.
  bool inProgress = false;
  bool screenNotice = false;
  bool edgeFades = false;
  bool showsContextCard = false;
  bool showsNote = false;
  std::string requestExpansionID;  // the exchange's id, or "ask-loading" without one
  bool requestExpanded = false;
  bool selectionExpanded = false;
  bool operator==(const AnswerBody&) const = default;
};
AnswerBody answerBody(const std::optional<AnswerState>& answer, const std::optional<FollowUpState>& followUp,
                      const AnswerCardState& card);

enum class AnswerFooterKind { followUp, answerActions, draftActions };
AnswerFooterKind answerFooterKind(const std::optional<AnswerState>& answer,
                                  const std::optional<FollowUpState>& followUp, int index);

// The follow-up footer: a bare spinner row while responding, else the capsule with its
// optional title, Cancel and Submit (click-to-submit while listening), and either live level
// bars (listening) or a spinner (transcribing).
struct FollowUpFooter {
  bool spinnerRowOnly = false;
  std::optional<std::string> title;
  bool showsButtons = false;
  bool levelBars = false;
  bool spinner = false;
  bool operator==(const FollowUpFooter&) const = default;
};
// The published status title, else the phase's own ("Listening", "Transcribing", none).
std::optional<std::string> followUpStatusTitle(const FollowUpState& followUp);
FollowUpFooter followUpFooter(const FollowUpState& followUp);

// The text the card shows as written: the shown exchange's with its kind, or the state's body as
// a draft without one; none without a state.
struct AnswerSource {
  const std::string* text = nullptr;
  backend::TavrinAskDraftKind kind = backend::TavrinAskDraftKind::draft;
};
std::optional<AnswerSource> shownAnswerSource(const std::optional<AnswerState>& answer, int index);
// The plain, trimmed text a copy puts on the clipboard; none when blank or without a state.
std::optional<std::string> answerCopyText(const std::optional<AnswerState>& answer, int index);
// What insert confirms: the shown exchange's id and text, or no id and the state's body.
struct AnswerInsert {
  std::optional<std::string> messageID;
  std::optional<std::string> text;
  bool operator==(const AnswerInsert&) const = default;
};
std::optional<AnswerInsert> answerInsert(const std::optional<AnswerState>& answer, int index);

// The skeleton's highlight over a bar `barWidth` wide at `seconds`: its width and its
// horizontal offset from the centred position (0 with reduce motion).
struct SkeletonHighlight {
  double width = 0;
  double offset = 0;
};
SkeletonHighlight skeletonHighlight(double barWidth, double seconds, bool reduceMotion);
inline constexpr double kSkeletonBarWidths[] = {438, 402, 347, 402, 290, 84};

}  // namespace tavrin::ui::pill
