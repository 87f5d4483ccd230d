#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/pill/PillPresenter.h"

namespace tavrin::app {
namespace {

using backend::TavrinAskDraftKind;
using insertion::InsertionResult;
using testing::AppStateKit;

// Answers every paste with the outcome the test set, and keeps what it was asked.
class AskConfirmationPaster final : public insertion::TextPasting {
 public:
  std::optional<insertion::PasteTarget> captureFocusedPasteTarget(
      std::optional<insertion::AppCategory>, const std::optional<std::string>&) override {
    return std::nullopt;
  }
  insertion::PasteOutcome paste(std::string_view, const std::vector<insertion::ItalicSpan>&,
                                std::optional<insertion::AppCategory>,
                                const std::optional<std::string>&) override {
    return outcome;
  }
  insertion::PasteOutcome pasteIntoCapturedTarget(std::string_view text,
                                                  const std::vector<insertion::ItalicSpan>&,
                                                  std::optional<insertion::AppCategory>,
                                                  const std::optional<std::string>&,
                                                  const std::optional<insertion::PasteTarget>&,
                                                  bool requireTarget) override {
    pasted.emplace_back(text);
    requiredTarget.push_back(requireTarget);
    return outcome;
  }
  insertion::PasteOutcome outcome{InsertionResult::verified, insertion::InsertionTransport::ax,
                                  insertion::ClipboardRestoreOutcome::untouched, std::nullopt};
  std::vector<std::string> pasted;
  std::vector<bool> requiredTarget;
};

struct AskConfirmationHarness {
  AskConfirmationHarness() {
    kit.useUnredactedLog();
    kit.services.paster = paster;
    state = kit.make();
  }

  // A session whose card shows a draft and then an answer.
  void showTurn(backend::TavrinAskDraftOperation operation = backend::TavrinAskDraftOperation::insert) {
    app::AskDraftSession session;
    session.initialRequest.utterance = "reply";
    session.response.text = "Response text";
    session.response.kind = TavrinAskDraftKind::draft;
    session.operation = operation;
    session.formatterLatencyMs = 41.6;
    state->ask().setDraftSession(session);
    ask::AssistantTurnAnswerState card;
    card.sessionID = "TURN-2";
    card.messages.resize(2);
    card.messages[0].id = "TURN-1";
    card.messages[0].assistantText = "  Dear Sam,\n\nthanks.  ";
    card.messages[1].id = "TURN-2";
    card.messages[1].assistantText = "**Bold** answer";
    card.messages[1].kind = TavrinAskDraftKind::answer;
    AskTestKit::setAnswerState(state->ask(), card);
    state->ask().setReviewPasteTarget(insertion::PasteTarget{});
  }

  std::shared_ptr<AskConfirmationPaster> paster = std::make_shared<AskConfirmationPaster>();
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

struct AskConfirmationFixture : ::testing::Test, AskConfirmationHarness {};

TEST_F(AskConfirmationFixture, TheChosenMessageIsInsertedAsPlainTextAndEndsTheSession) {
  struct Case {
    std::optional<std::string> messageID;
    std::optional<std::string> text;
    std::string inserted;
  };
  const Case cases[] = {
      {std::string("TURN-1"), std::nullopt, "Dear Sam,\n\nthanks."},
      {std::string("GONE"), std::nullopt, "Bold answer"},
      {std::nullopt, std::nullopt, "Bold answer"},
      {std::string("TURN-1"), std::string(" Given text "), "Given text"},
  };
  for (const auto& c : cases) {
    showTurn();
    paster->pasted.clear();
    state->ask().confirmAskDraft(c.messageID, c.text);
    ASSERT_EQ(paster->pasted, std::vector<std::string>{c.inserted});
    EXPECT_FALSE(paster->requiredTarget.back());
    EXPECT_FALSE(state->ask().askDraftSession());
    EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());
    EXPECT_FALSE(state->ask().assistantTextReviewPasteTarget());
  }
  const auto applied = kit.records("compose.confirm.applied");
  ASSERT_EQ(applied.size(), 4U);
  EXPECT_EQ(applied[0].metadata.at("operation"), "insert");
  EXPECT_EQ(applied[0].metadata.at("formatterMs"), "42");
  EXPECT_EQ(applied[0].metadata.at("draftVersionCount"), "2");
  EXPECT_EQ(state->transcriptionHistory().entries().size(), 4U);
}

TEST_F(AskConfirmationFixture, EachPasteOutcomeShowsInThePill) {
  using Operation = backend::TavrinAskDraftOperation;
  struct Case {
    std::string_view name;
    Operation operation;
    InsertionResult result;
    std::optional<insertion::TargetedPasteFailureReason> reason;
    std::string_view event;
    bool sessionKept;
    bool targetKept;
  };
  const Case cases[] = {
      {"insert only on the clipboard", Operation::insert, InsertionResult::clipboardOnly, std::nullopt,
       "compose.confirm.applied", false, false},
      {"replace only on the clipboard", Operation::replace, InsertionResult::clipboardOnly, std::nullopt,
       "compose.confirm.apply_failed", true, true},
      {"failed with a stale target", Operation::insert, InsertionResult::failed,
       insertion::TargetedPasteFailureReason::targetStale, "compose.confirm.apply_failed", true, false},
      {"failed with a missing target", Operation::replace, InsertionResult::failed,
       insertion::TargetedPasteFailureReason::targetMissing, "compose.confirm.apply_failed", true, true},
      {"secure input", Operation::insert, InsertionResult::secureInputBlocked, std::nullopt,
       "compose.confirm.secure_input_blocked", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    AskConfirmationHarness fixture;
    fixture.showTurn(c.operation);
    fixture.paster->outcome.result = c.result;
    fixture.paster->outcome.targetedFailureReason = c.reason;
    fixture.state->ask().confirmAskDraft(std::nullopt, std::nullopt);
    EXPECT_EQ(fixture.paster->requiredTarget.at(0), c.operation == Operation::replace);
    EXPECT_EQ(fixture.kit.records(c.event).size(), 1U);
    EXPECT_EQ(fixture.state->ask().askDraftSession().has_value(), c.sessionKept);
    EXPECT_EQ(fixture.state->ask().assistantTextReviewPasteTarget().has_value(), c.targetKept);
    const bool failed = c.event == "compose.confirm.apply_failed";
    EXPECT_EQ(fixture.state->pillPresenter().pillErrorState().get().has_value(), failed);
    if (failed) {
      EXPECT_EQ(fixture.state->pillPresenter().pillErrorState().get()->kind,
                PillErrorState::Kind::insertionFailed);
    }
    if (c.result == InsertionResult::secureInputBlocked) {
      EXPECT_EQ(fixture.state->pillPresenter().transientFeedback().get(),
                std::optional<TransientPillState>(TransientPillState::Simple::secureInputBlocked));
    }
  }
}

TEST_F(AskConfirmationFixture, NothingHappensWithoutASessionOrText) {
  state->ask().confirmAskDraft(std::nullopt, std::string("text"));
  showTurn();
  state->ask().confirmAskDraft(std::nullopt, std::string(" \n\t "));
  EXPECT_TRUE(paster->pasted.empty());
  EXPECT_TRUE(state->ask().askDraftSession());
  EXPECT_TRUE(kit.records("compose.confirm.applied").empty());
  EXPECT_TRUE(kit.records("compose.confirm.apply_failed").empty());
}

}  // namespace
}  // namespace tavrin::app
