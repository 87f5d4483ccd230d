#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"

namespace tavrin::app {
namespace {

using ask::AssistantTurnAnswerMessage;
using backend::TavrinAskDraftKind;
using testing::AppStateKit;

backend::TavrinAskDraftRequest askPresentationRequest(std::string turnId, std::string utterance) {
  backend::TavrinAskDraftRequest request;
  request.turnId = std::move(turnId);
  request.utterance = std::move(utterance);
  backend::TavrinAssistantRunContext context;
  context.selectedText = "the selection";
  context.selectedTextOriginalLength = 13;
  context.selectedTextIncludedLength = 13;
  context.selectedTextTruncated = true;
  request.context = context;
  return request;
}

struct AskPresentationFixture : ::testing::Test {
  AskPresentationFixture() {
    kit.useUnredactedLog();
    state = kit.make();
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(AskPresentationFixture, TheLoadingCardComesOnlyForAFirstAskTurn) {
  CaptureIntent intent;
  intent.action = shortcuts::HotkeyAction::command;
  state->ask().presentAskLoadingAtRelease(intent);
  intent.isCommandMode = true;
  intent.isAssistantFollowUp = true;
  state->ask().presentAskLoadingAtRelease(intent);
  EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());

  intent.isAssistantFollowUp = false;
  cleanup::DictationContext context;
  context.selectedText = "picked";
  context.selectedTextTruncated = true;
  intent.dictationContext = context;
  state->ask().presentAskLoadingAtRelease(intent);
  const auto card = state->ask().assistantTurnAnswerState().get();
  ASSERT_TRUE(card);
  ASSERT_TRUE(state->ask().provisionalAskLoadingSessionID());
  EXPECT_EQ(card->sessionID, *state->ask().provisionalAskLoadingSessionID());
  EXPECT_EQ(card->title, "Ask");
  EXPECT_EQ(card->sessionTitle, "Ask");
  ASSERT_EQ(card->messages.size(), 1U);
  EXPECT_EQ(card->messages[0].selectedText, std::optional<std::string>("picked"));
  EXPECT_TRUE(card->messages[0].selectedTextTruncated);
  EXPECT_EQ(state->ask().assistantTurnFollowUpState().get()->phase,
            ask::AssistantTurnFollowUpPhase::transcribing);
  EXPECT_NE(state->captureSession().state().get(), app::State::ready);
  const auto logged = kit.records("compose.draft.loading.release_presented");
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].metadata.at("phase"), "transcribing");
  EXPECT_EQ(logged[0].metadata.at("action"), "command");
}

TEST_F(AskPresentationFixture, ATurnCardKeepsTheLastSevenMessagesAndGrowsWithTheStream) {
  std::vector<AssistantTurnAnswerMessage> earlier(7);
  for (std::size_t i = 0; i < earlier.size(); ++i) earlier[i].id = "M" + std::to_string(i);
  AskTestKit::setProvisionalLoadingSessionID(state->ask(), "LOADING");
  state->ask().presentAskAnswer(askPresentationRequest("TURN-8", "shorter please"), earlier, "old body",
                                true);
  auto card = state->ask().assistantTurnAnswerState().get();
  ASSERT_TRUE(card);
  EXPECT_FALSE(state->ask().provisionalAskLoadingSessionID());
  EXPECT_EQ(card->sessionID, "TURN-8");
  ASSERT_EQ(card->messages.size(), 7U);
  EXPECT_EQ(card->messages.front().id, "M1");
  const auto& turn = card->messages.back();
  EXPECT_EQ(turn.userText, "shorter please");
  EXPECT_EQ(turn.selectedText, std::optional<std::string>("the selection"));
  EXPECT_TRUE(turn.selectedTextTruncated);
  EXPECT_TRUE(turn.missingScreenContext);
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  const auto followUp = state->ask().assistantTurnFollowUpState().get();
  EXPECT_EQ(followUp->phase, ask::AssistantTurnFollowUpPhase::responding);
  EXPECT_EQ(followUp->previousAnswerBody, "old body");

  state->ask().appendAskDraftDelta("Hello", std::nullopt);
  state->ask().appendAskDraftDelta("", TavrinAskDraftKind::answer);
  state->ask().appendAskDraftDelta(" there", TavrinAskDraftKind::answer);
  card = state->ask().assistantTurnAnswerState().get();
  EXPECT_EQ(card->body, "Hello there");
  EXPECT_EQ(card->messages.back().assistantText, "Hello there");
  EXPECT_EQ(card->messages.back().kind, TavrinAskDraftKind::answer);

  state->ask().applyAskDraftResponse("Final text", std::string("a note"), TavrinAskDraftKind::draft);
  state->ask().applyAskDraftResponse("Final text", std::nullopt, TavrinAskDraftKind::draft);
  card = state->ask().assistantTurnAnswerState().get();
  EXPECT_EQ(card->body, "Final text");
  EXPECT_EQ(card->messages.back().assistantNote, std::optional<std::string>("a note"));
  EXPECT_EQ(card->messages.back().kind, TavrinAskDraftKind::draft);
  EXPECT_EQ(kit.records("assistant.turn.answer.presented").back().metadata.at("sessionID"), "TURN-8");
}

// A streamed answer's text keeps one stream while it only grows; the final text, set whole, has
// none; the next answer streams in another. (A view that showed the text reads a longer one of
// the same stream as that text grown, and compares any other with it.)
TEST_F(AskPresentationFixture, AStreamedAnswerKeepsItsStreamOnlyWhileItGrows) {
  const auto stream = [this] {
    return state->ask().assistantTurnAnswerState().get()->messages.back().assistantTextStream;
  };
  state->ask().presentAskAnswer(askPresentationRequest("TURN-1", "hi"), {}, "", false);
  EXPECT_FALSE(stream()) << "nothing streamed yet";
  state->ask().appendAskDraftDelta("Hello", std::nullopt);
  const auto first = stream();
  ASSERT_TRUE(first);
  state->ask().appendAskDraftDelta(" there", TavrinAskDraftKind::answer);
  EXPECT_EQ(stream(), first);
  state->ask().applyAskDraftResponse("Hello there, said the final answer", std::nullopt,
                                     TavrinAskDraftKind::answer);
  EXPECT_FALSE(stream());
  state->ask().presentAskAnswer(askPresentationRequest("TURN-2", "more"), {}, "", false);
  state->ask().appendAskDraftDelta("Again", std::nullopt);
  ASSERT_TRUE(stream());
  EXPECT_NE(stream(), first);
}

TEST_F(AskPresentationFixture, WhileThePermissionCardOwnsThePillAnAnswerEndsTheSession) {
  state->ask().setDraftSession(app::AskDraftSession{});
  state->pillPresenter().publishTransientFeedback(TransientPillState(PermissionWarning::microphone));
  state->ask().presentAskAnswer(askPresentationRequest("TURN-1", "hi"), {}, "", false);
  EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());
  EXPECT_FALSE(state->ask().askDraftSession());
  EXPECT_EQ(kit.records("assistant.turn.answer.suppressed_missing_permissions").size(), 1U);
  EXPECT_TRUE(kit.records("assistant.turn.answer.presented").empty());
}

TEST_F(AskPresentationFixture, DeltasWithoutACardAreDropped) {
  state->ask().appendAskDraftDelta("late", std::nullopt);
  state->ask().applyAskDraftResponse("late", std::nullopt, TavrinAskDraftKind::draft);
  EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());
}

TEST_F(AskPresentationFixture, ALeftoverSessionEndsBeforeTheNextAsk) {
  // After a failed insertion the session stays for the error card; dismissing the card ends it.
  state->ask().presentAskAnswer(askPresentationRequest("TURN-1", "hi"), {}, "", false);
  state->ask().setDraftSession(app::AskDraftSession{});
  state->pillPresenter().presentPillError(pill_errors::insertionFailed());
  EXPECT_TRUE(state->ask().askDraftSession());
  state->pillPresenter().dismissPillError();
  EXPECT_FALSE(state->ask().askDraftSession());
  EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());

  // Another error's dismissal keeps it.
  state->ask().setDraftSession(app::AskDraftSession{});
  state->pillPresenter().presentPillError(pill_errors::selectionRequired());
  state->pillPresenter().dismissPillError();
  EXPECT_TRUE(state->ask().askDraftSession());

  // The Ask key with a card shown keeps the session (a follow-up); without one it ends it.
  state->ask().presentAskAnswer(askPresentationRequest("TURN-2", "hi"), {}, "", false);
  state->ask().clearLeftoverAskSession();
  EXPECT_TRUE(state->ask().askDraftSession());
  AskTestKit::setAnswerState(state->ask(), std::nullopt);
  state->ask().clearLeftoverAskSession();
  EXPECT_FALSE(state->ask().askDraftSession());
}

TEST_F(AskPresentationFixture, OnlyCaptureNoticesAreClearedByTheCaptureReset) {
  struct Case {
    TransientPillState notice;
    bool cleared;
  };
  const Case cases[] = {
      {TransientPillState(TransientPillState::ContextDetected{}), true},
      {TransientPillState(TransientPillState::AssistantWorking{}), true},
      {TransientPillState(TransientPillState::CommandDetected{}), true},
      {TransientPillState(TransientPillState::Simple::noSpeech), false},
  };
  for (const auto& c : cases) {
    state->pillPresenter().publishTransientFeedback(c.notice);
    EXPECT_EQ(state->pillPresenter().clearCaptureTransientFeedback(), c.cleared);
    EXPECT_EQ(state->pillPresenter().transientFeedback().get().has_value(), !c.cleared);
  }
  state->pillPresenter().publishTransientFeedback(std::nullopt);
  EXPECT_FALSE(state->pillPresenter().clearCaptureTransientFeedback());
}

}  // namespace
}  // namespace tavrin::app
