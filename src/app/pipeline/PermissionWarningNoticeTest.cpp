#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {
namespace {

using testing::AppStateKit;
using Simple = TransientPillState::Simple;

struct PermissionWarningFixture : ::testing::Test {
  void SetUp() override { state = kit.make(); }

  void grant(bool accessibility, bool microphone) {
    state->permissions().isAccessibilityGranted = accessibility;
    state->permissions().micPermissionGranted = microphone;
    state->pillPresenter().refreshPermissionWarning();
  }

  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

// The notice names what is missing, and granting both removes it.
TEST_F(PermissionWarningFixture, TheNoticeFollowsTheFlags) {
  struct Case {
    bool accessibility;
    bool microphone;
    std::optional<TransientPillState> shown;
  };
  const Case cases[] = {
      {true, false, TransientPillState(PermissionWarning::microphone)},
      {false, true, TransientPillState(PermissionWarning::accessibility)},
      {false, false, TransientPillState(PermissionWarning::both)},
      {true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.accessibility << c.microphone);
    grant(c.accessibility, c.microphone);
    EXPECT_EQ(state->pillPresenter().transientFeedback().get(), c.shown);
  }
}

// Granting both leaves another notice alone.
TEST_F(PermissionWarningFixture, GrantingBothLeavesOtherNoticesAlone) {
  grant(true, true);
  state->pillPresenter().setPillFeedback(TransientPillState(Simple::noSpeech), 1.5);
  grant(true, true);
  EXPECT_EQ(state->pillPresenter().transientFeedback().get(), TransientPillState(Simple::noSpeech));
}

// The same warning again takes the pill back from an answer or error card that opened since.
TEST_F(PermissionWarningFixture, TheWarningClosesOpenSurfaces) {
  grant(true, false);
  ask::AssistantTurnAnswerState answer;
  answer.sessionID = "S";
  AskTestKit::setAnswerState(state->ask(), answer);
  AskTestKit::setFollowUpState(state->ask(), ask::AssistantTurnFollowUpState{});
  AskTestKit::setProvisionalLoadingSessionID(state->ask(), "S");
  state->pillPresenter().publishPillErrorState(pill_errors::insertionFailed());

  grant(true, false);

  EXPECT_EQ(state->pillPresenter().transientFeedback().get(),
            TransientPillState(PermissionWarning::microphone));
  EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());
  EXPECT_FALSE(state->ask().assistantTurnFollowUpState().get());
  EXPECT_FALSE(state->ask().provisionalAskLoadingSessionID());
  EXPECT_FALSE(state->pillPresenter().pillErrorState().get());
}

}  // namespace
}  // namespace tavrin::app
