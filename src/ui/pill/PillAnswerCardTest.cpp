#include "ui/pill/PillAnswerCard.h"

#include <gtest/gtest.h>

#include "ui/pill/PillModel.h"
#include "ui/pill/PillTestKit.h"

namespace tavrin::ui::pill {
namespace {

using namespace std::chrono_literals;
using backend::TavrinAskDraftKind;
using Phase = ::tavrin::ask::AssistantTurnFollowUpPhase;
using InputMode = ::tavrin::ask::AssistantTurnFollowUpInputMode;

AnswerMessage makeAnswerCardMessage(std::string id, std::string assistantText,
                                    TavrinAskDraftKind kind = TavrinAskDraftKind::answer) {
  AnswerMessage message;
  message.id = std::move(id);
  message.userText = "asked " + message.id;
  message.assistantText = std::move(assistantText);
  message.kind = kind;
  return message;
}

AnswerState makeAnswerCardState(std::vector<AnswerMessage> messages, std::string body = {}) {
  AnswerState state;
  state.sessionID = "S";
  state.body = std::move(body);
  state.messages = std::move(messages);
  return state;
}

FollowUpState makeAnswerCardFollowUp(Phase phase, std::optional<std::string> transcript = std::nullopt,
                                     InputMode mode = InputMode::pushToTalk) {
  FollowUpState followUp;
  followUp.phase = phase;
  followUp.transcript = std::move(transcript);
  followUp.inputMode = mode;
  return followUp;
}

TEST(PillAnswerCardTest, TheBodyFollowsTheShownExchangeAndTheFollowUp) {
  auto withScreenAndNote = makeAnswerCardMessage("A", "   ");
  withScreenAndNote.missingScreenContext = true;
  withScreenAndNote.assistantNote = " A note ";
  auto loading = makeAnswerCardMessage("L", "");
  loading.userText.clear();
  struct Case {
    std::string name;
    std::optional<AnswerState> answer;
    std::optional<FollowUpState> followUp;
    std::string request;
    std::string answerText;
    bool loading;
    bool edgeFades;
    bool note;
    bool screenNotice;
    bool contextCard;
    std::string expansionID;
  };
  const Case cases[] = {
      {"transcribing keeps the shown answer and trims the transcript",
       makeAnswerCardState({makeAnswerCardMessage("A", "Hello")}),
       makeAnswerCardFollowUp(Phase::transcribing, " \n make it shorter \n"), "make it shorter", "Hello",
       false, true, false, false, true, "A"},
      {"responding to a blank answer shows the skeleton and the screen notice only",
       makeAnswerCardState({withScreenAndNote}), makeAnswerCardFollowUp(Phase::responding), "asked A", "   ",
       true, false, false, true, true, "A"},
      {"listening shows the exchange's own request", makeAnswerCardState({makeAnswerCardMessage("A", "Hi")}),
       makeAnswerCardFollowUp(Phase::listening, "not yet"), "asked A", "Hi", false, true, false, false, true,
       "A"},
      {"no exchanges: the state's body", makeAnswerCardState({}, "Body text"), std::nullopt, "", "Body text",
       false, true, false, false, false, "ask-loading"},
      {"the loading card right after a request", makeAnswerCardState({loading}),
       makeAnswerCardFollowUp(Phase::transcribing), "", "", true, false, false, false, false, "L"},
      {"the note shows once the answer is there", makeAnswerCardState({[&] {
         auto m = withScreenAndNote;
         m.assistantText = "Done";
         return m;
       }()}),
       std::nullopt, "asked A", "Done", false, true, true, true, true, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = answerBody(c.answer, c.followUp, AnswerCardState{});
    EXPECT_EQ(body.requestText, c.request);
    EXPECT_EQ(body.answerText, c.answerText);
    EXPECT_EQ(body.loading, c.loading);
    EXPECT_EQ(body.edgeFades, c.edgeFades);
    EXPECT_EQ(body.showsNote, c.note);
    EXPECT_EQ(body.screenNotice, c.screenNotice);
    EXPECT_EQ(body.showsContextCard, c.contextCard);
    EXPECT_EQ(body.requestExpansionID, c.expansionID);
  }
}

TEST(PillAnswerCardTest, ThePagerJumpsToEachNewExchangeAndKeepsThePageWhileTextStreams) {
  AnswerCardState card;
  std::optional<AnswerState> shown;
  std::vector<AnswerMessage> messages;
  for (const auto* id : {"A", "B", "C"}) {
    messages.push_back(makeAnswerCardMessage(id, "text"));
    const std::optional<AnswerState> next = makeAnswerCardState(messages);
    card.expandedPromptIDs.insert("A");
    EXPECT_EQ(answerStateChanged(shown, next, card), std::optional<std::string>(id));
    EXPECT_EQ(card.messageIndex, static_cast<int>(messages.size()) - 1);
    EXPECT_TRUE(card.expandedPromptIDs.empty()) << "a new exchange collapses everything";
    shown = next;
  }
  EXPECT_FALSE(answerPager(shown, 2).nextEnabled);
  EXPECT_TRUE(answerPager(shown, 2).shown);
  card.messageIndex = previousMessageIndex(shown, previousMessageIndex(shown, card.messageIndex));
  EXPECT_EQ(card.messageIndex, 0);
  EXPECT_EQ(previousMessageIndex(shown, 0), 0) << "no wrap-around";
  EXPECT_EQ(nextMessageIndex(shown, 2), 2);
  card.expandedSelectionIDs.insert("A");
  card.copied = true;
  auto streamed = *shown;
  streamed.messages[2].assistantText += " more";
  EXPECT_EQ(answerStateChanged(shown, streamed, card), std::optional<std::string>("A"));
  EXPECT_EQ(card.messageIndex, 0);
  EXPECT_TRUE(card.expandedSelectionIDs.contains("A"));
  EXPECT_FALSE(card.copied);

  const std::optional<AnswerState> single = makeAnswerCardState({makeAnswerCardMessage("A", "x")});
  EXPECT_FALSE(answerPager(single, 0).previousEnabled);
  EXPECT_FALSE(answerPager(single, 0).nextEnabled);
  EXPECT_FALSE(answerPager(single, 0).shown) << "one exchange has nothing to page to";
  EXPECT_EQ(answerStateChanged(single, std::nullopt, card), std::nullopt);
  EXPECT_EQ(card.messageIndex, 0);
  // The index is clamped when read, never rewritten.
  EXPECT_EQ(currentAssistantMessage(single, 7)->id, "A");
}

TEST(PillAnswerCardTest, FootersByExchangeKindAndFollowUpPhase) {
  const std::optional<AnswerState> answer = makeAnswerCardState(
      {makeAnswerCardMessage("A", "x"), makeAnswerCardMessage("D", "y", TavrinAskDraftKind::draft)});
  EXPECT_EQ(answerFooterKind(answer, std::nullopt, 0), AnswerFooterKind::answerActions);
  EXPECT_EQ(answerFooterKind(answer, std::nullopt, 1), AnswerFooterKind::draftActions);
  EXPECT_EQ(answerFooterKind(answer, makeAnswerCardFollowUp(Phase::listening), 1),
            AnswerFooterKind::followUp);
  EXPECT_EQ(answerFooterKind(makeAnswerCardState({}), std::nullopt, 0), AnswerFooterKind::draftActions);

  struct Case {
    std::string name;
    FollowUpState followUp;
    FollowUpFooter footer;
  };
  auto titled = [](Phase phase, std::string title) {
    auto followUp = makeAnswerCardFollowUp(phase);
    followUp.statusTitle = std::move(title);
    return followUp;
  };
  const Case cases[] = {
      {"click to submit, transcribing",
       makeAnswerCardFollowUp(Phase::transcribing, {}, InputMode::clickToSubmit),
       {false, "Transcribing", false, false, true}},
      {"click to submit, listening",
       makeAnswerCardFollowUp(Phase::listening, {}, InputMode::clickToSubmit),
       {false, "Listening", true, true, false}},
      {"push to talk, listening",
       makeAnswerCardFollowUp(Phase::listening),
       {false, "Listening", false, true, false}},
      {"responding with a title",
       titled(Phase::responding, "Thinking"),
       {true, std::nullopt, false, false, true}},
      {"an empty published title", titled(Phase::listening, ""), {false, "", false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(followUpFooter(c.followUp), c.footer);
  }
}

TEST(PillAnswerCardTest, CopyAndInsertTakeTheShownExchange) {
  const std::optional<AnswerState> answer =
      makeAnswerCardState({makeAnswerCardMessage("A", "## Plan\n\n- **one**\n- two\n"),
                           makeAnswerCardMessage("D", "   ", TavrinAskDraftKind::draft)},
                          "body");
  EXPECT_EQ(answerCopyText(answer, 0), "Plan\n\n• one\n• two");
  EXPECT_EQ(answerCopyText(answer, 1), std::nullopt) << "blank text copies nothing";
  EXPECT_EQ(answerCopyText(std::nullopt, 0), std::nullopt);
  EXPECT_EQ(answerCopyText(makeAnswerCardState({}, " **raw** "), 0), "**raw**") << "a body copies as a draft";
  EXPECT_EQ(answerInsert(answer, 0), (AnswerInsert{"A", "## Plan\n\n- **one**\n- two\n"}));
  EXPECT_EQ(answerInsert(makeAnswerCardState({}, "body"), 0), (AnswerInsert{std::nullopt, "body"}));
  EXPECT_EQ(answerInsert(std::nullopt, 0), std::nullopt);
}

TEST(PillAnswerCardTest, TheSkeletonHighlightSweepsOncePerPeriod) {
  struct Case {
    double width, seconds;
    bool reduceMotion;
    double highlightWidth, offset;
  };
  const Case cases[] = {
      {438, 0, false, 0.42 * 438, -0.8 * 438},
      {438, 1.35 * 0.5, false, 0.42 * 438, 0.4 * 438},
      {84, 1.35 + 0.675, false, 64, 0.4 * 84},
      {290, 0.3, true, 0.42 * 290, 0},
  };
  for (const auto& c : cases) {
    const auto highlight = skeletonHighlight(c.width, c.seconds, c.reduceMotion);
    EXPECT_DOUBLE_EQ(highlight.width, c.highlightWidth);
    EXPECT_NEAR(highlight.offset, c.offset, 1e-9) << c.width << " at " << c.seconds;
  }
}

class PillAnswerCardModelTest : public ::testing::Test {
 public:
  PillAnswerCardModelTest() {
    app.change([](PillInputs& inputs) { inputs.state = app::State::ready; });
    main.runUntilIdle();
    model.appear();
    app.change([](PillInputs& inputs) {
      inputs.assistantTurnAnswerState =
          makeAnswerCardState({makeAnswerCardMessage("A", "First"), makeAnswerCardMessage("B", "Second")});
      inputs.hasAssistantAnswer = true;
    });
    main.runUntilIdle();
  }
  std::vector<std::string>& calls() { return app.actions_.calls; }

  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  testing::FakePillAppState app{main};
  PillModel model{main, testing::makePillTestLog(journal, main.clock()), app};
};

TEST_F(PillAnswerCardModelTest, PagingPublishesTheViewedExchangeAndControlsCallOneOperation) {
  using IDs = std::vector<std::optional<std::string>>;
  EXPECT_EQ(app.actions_.viewedMessageIDs, (IDs{"B"}));
  model.showNextAnswer();
  EXPECT_EQ(app.actions_.viewedMessageIDs, (IDs{"B"})) << "already at the newest";
  model.showPreviousAnswer();
  EXPECT_EQ(app.actions_.viewedMessageIDs, (IDs{"B", "A"}));
  model.insertAnswer();
  model.dismissAnswer();
  model.askFollowUp();
  model.enableScreenAccess();
  model.cancelFollowUp();
  model.submitFollowUp();
  EXPECT_EQ(calls(), (std::vector<std::string>{"confirmAskDraft(A,First)", "dismissAssistantAnswer",
                                               "handleAskRewriteClick", "showSetupWindow",
                                               "cancelRecordingFromPill", "stopRecordingFromPill"}));
  model.togglePromptExpansion("A");
  EXPECT_TRUE(model.answerCard().expandedPromptIDs.contains("A"));
  model.togglePromptExpansion("A");
  EXPECT_FALSE(model.answerCard().expandedPromptIDs.contains("A"));
}

TEST_F(PillAnswerCardModelTest, TheCopyConfirmationEndsAfterTheFirstCopy) {
  model.copyAnswer();
  EXPECT_EQ(calls(), (std::vector<std::string>{"copyTextToPasteboard(Second)"}));
  EXPECT_TRUE(model.answerCard().copied);
  main.advance(1000ms);
  model.copyAnswer();
  main.advance(400ms);
  EXPECT_FALSE(model.answerCard().copied) << "1.4 s after the first copy";
  EXPECT_EQ(calls().size(), 2U);
}

}  // namespace
}  // namespace tavrin::ui::pill
