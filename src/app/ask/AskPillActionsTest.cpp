#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"
#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/SessionFakes.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using ask::AssistantTurnFollowUpInputMode;
using ask::AssistantTurnFollowUpPhase;
using testing::AppStateKit;

// A ready app state with a configured backend, the session's scripted recorder, and helpers
// to sign in and to show an answer card.
struct AskPillActionsHarness {
  AskPillActionsHarness() {
    kit.useLogOnVirtualClock(false);
    kit.services.recorder = recorder;
    kit.services.tavrinAppConfig = testing::testAppConfig();
    store->loadError = backend::TavrinSessionStoreError::decodeFailed();
    kit.services.tavrinSessionStore = store;
    kit.devices->setDevices({testing::testInputDevice(1, "Built-in Microphone", true, false)}, 1);
    state = kit.make();
    state->setSessionNeighbours(neighbours);
    CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  }
  ~AskPillActionsHarness() {
    state.reset();
    kit.main.advance(10s);
  }
  AskPillActionsHarness(const AskPillActionsHarness&) = delete;
  AskPillActionsHarness& operator=(const AskPillActionsHarness&) = delete;

  void signIn() {
    const auto now = kit.main.clock().now();
    state->account().tavrinAccountStatus = app::TavrinAccountStatus::signedIn;
    state->account().tavrinAccount =
        backend::TavrinAccountSnapshot{"acct", "me@example.com", std::nullopt, {}, {}};
    state->account().tavrinBackendSession = backend::TavrinBackendSession{"a", "r", now + 3600s, now + 7200s};
    state->account().tavrinLastValidatedAt = now;
  }
  void showAnswer() {
    ask::AssistantTurnAnswerState card;
    card.sessionID = "TURN-1";
    card.body = "The answer";
    card.messages.push_back({"TURN-1", "question", "The answer"});
    AskTestKit::setAnswerState(state->ask(), card);
  }
  void followUp(AssistantTurnFollowUpInputMode mode) {
    ask::AssistantTurnFollowUpState followUp;
    followUp.inputMode = mode;
    AskTestKit::setFollowUpState(state->ask(), followUp);
  }
  // Delivers audio and lets the arming poll see it.
  void arm() {
    recorder->deliver(1600);
    kit.main.advance(50ms);
  }

  AppStateKit kit;
  std::shared_ptr<testing::ScriptedSessionStore> store = std::make_shared<testing::ScriptedSessionStore>();
  std::shared_ptr<testing::ScriptedAudioRecording> recorder =
      std::make_shared<testing::ScriptedAudioRecording>();
  std::shared_ptr<testing::RecordingNeighbours> neighbours = std::make_shared<testing::RecordingNeighbours>();
  std::shared_ptr<AppState> state;
};

struct AskPillActionsFixture : ::testing::Test, AskPillActionsHarness {};

TEST_F(AskPillActionsFixture, RewriteClickRecordsAClickToSubmitFollowUpThatSubmitStops) {
  signIn();
  showAnswer();
  state->ask().handleAskRewriteClick();
  kit.main.runUntilIdle();

  ASSERT_EQ(state->captureSession().state().get(), app::State::recording);
  EXPECT_EQ(state->captureSession().recordingMode(), app::RecordingMode::toggle);
  ASSERT_TRUE(state->captureSession().activeCaptureIntent());
  EXPECT_TRUE(state->captureSession().activeCaptureIntent()->isCommandMode);
  EXPECT_TRUE(state->captureSession().activeCaptureIntent()->isAssistantFollowUp);
  EXPECT_FALSE(state->captureSession().activeCaptureIntent()->dictationContext);
  EXPECT_EQ(state->captureSession().activeCaptureIntent()->assistantFollowUpInputMode,
            AssistantTurnFollowUpInputMode::clickToSubmit);
  EXPECT_TRUE(state->ask().assistantTurnAnswerState().get()) << "the card stays for the follow-up";
  // The request opens the card's listening state for a follow-up (the session's concern).
  followUp(AssistantTurnFollowUpInputMode::clickToSubmit);

  // Submit while the recorder still arms only defers the stop; once armed it stops at once.
  state->captureSession().stopRecordingFromPill();
  EXPECT_TRUE(state->captureSession().progress().deferredStop);
  EXPECT_EQ(state->captureSession().state().get(), app::State::recording);
  CaptureSessionTestKit::progress(state->captureSession()).deferredStop = false;
  arm();
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  recorder->deliver(16000);  // a second of speech, long enough to transcribe
  state->captureSession().stopRecordingFromPill();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->captureSession().state().get(), app::State::transcribing);
  EXPECT_EQ(neighbours->handOffs.size(), 1U);
}

TEST_F(AskPillActionsFixture, RewriteClickRefusalsStartNoRecording) {
  struct Case {
    std::string name;
    std::function<void(AskPillActionsHarness&)> setUp;
    std::optional<std::string> errorTitle;
    std::optional<std::string> unavailableAvailability;
  };
  const Case cases[] = {
      {"no answer card", [](AskPillActionsHarness& h) { h.signIn(); }, std::nullopt, std::nullopt},
      {"a follow-up under way",
       [](AskPillActionsHarness& h) {
         h.signIn();
         h.showAnswer();
         h.followUp(AssistantTurnFollowUpInputMode::pushToTalk);
       },
       std::nullopt, std::nullopt},
      {"not ready",
       [](AskPillActionsHarness& h) {
         h.signIn();
         h.showAnswer();
         CaptureSessionTestKit::setState(h.state->captureSession(), app::State::transcribing);
       },
       std::nullopt, std::nullopt},
      {"signed out", [](AskPillActionsHarness& h) { h.showAnswer(); }, "Reconnect your account",
       std::nullopt},
      {"Ask switched off",
       [](AskPillActionsHarness& h) {
         h.signIn();
         h.showAnswer();
         h.state->ask().setCommandModeEnabled(false);
       },
       std::nullopt, "disabled"},
      {"offline",
       [](AskPillActionsHarness& h) {
         h.signIn();
         h.showAnswer();
         h.kit.reachability->report(false);
       },
       std::nullopt, "unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskPillActionsHarness h;
    c.setUp(h);
    const auto stateBefore = h.state->captureSession().state().get();
    h.state->ask().handleAskRewriteClick();
    h.kit.main.runUntilIdle();
    EXPECT_EQ(h.state->captureSession().state().get(), stateBefore);
    EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::none);
    const auto error = h.state->pillPresenter().pillErrorState().get();
    EXPECT_EQ(error ? std::optional(error->title) : std::nullopt, c.errorTitle);
    if (error) {
      EXPECT_EQ(error->primaryAction, PillErrorAction::openAccountSettings);
    }
    const auto unavailable = h.kit.records("compose.rewrite_click.unavailable");
    ASSERT_EQ(unavailable.size(), c.unavailableAvailability ? 1U : 0U);
    if (c.unavailableAvailability) {
      EXPECT_EQ(unavailable[0].metadata.at("availability"), *c.unavailableAvailability);
      EXPECT_EQ(h.state->pillPresenter().transientFeedback().get(),
                app::TransientPillState(
                    app::TransientPillState::Simple::commandUnavailableCommandSpecific));
    }
  }
}

TEST_F(AskPillActionsFixture, CancelActsOnlyOnAClickToSubmitFollowUp) {
  struct Case {
    std::string name;
    AssistantTurnFollowUpInputMode mode;
    bool recording;
    bool followUpCleared;
    app::State after;
  };
  const Case cases[] = {
      {"push to talk", AssistantTurnFollowUpInputMode::pushToTalk, true, false, app::State::recording},
      {"click to submit, recording", AssistantTurnFollowUpInputMode::clickToSubmit, true, true,
       app::State::ready},
      {"click to submit, not recording", AssistantTurnFollowUpInputMode::clickToSubmit, false, true,
       app::State::ready},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskPillActionsHarness h;
    h.signIn();
    h.showAnswer();
    if (c.recording) {
      h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
      h.arm();
    }
    h.followUp(c.mode);
    h.state->captureSession().cancelRecordingFromPill();
    h.kit.main.runUntilIdle();
    EXPECT_EQ(h.state->captureSession().state().get(), c.after);
    EXPECT_EQ(!h.state->ask().assistantTurnFollowUpState().get(), c.followUpCleared);
    EXPECT_TRUE(h.neighbours->handOffs.empty()) << "a cancel transcribes nothing";
  }
}

TEST_F(AskPillActionsFixture, SubmitNeedsAClickToSubmitFollowUpWhileRecording) {
  followUp(AssistantTurnFollowUpInputMode::clickToSubmit);
  state->captureSession().stopRecordingFromPill();
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  arm();
  followUp(AssistantTurnFollowUpInputMode::pushToTalk);
  state->captureSession().stopRecordingFromPill();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->captureSession().state().get(), app::State::recording);
}

TEST_F(AskPillActionsFixture, ErrorCardActionsDoWhatTheCardOffers) {
  struct Case {
    PillErrorAction action;
    std::vector<AISettingsFocusTarget> settings;
    bool activated;
    bool cardCleared;
    int setupWindows;
    int relaunches;
  };
  const Case cases[] = {
      {PillErrorAction::openAccountSettings, {AISettingsFocusTarget::account}, true, true, 0, 0},
      {PillErrorAction::openAISettings, {AISettingsFocusTarget::ai}, true, true, 0, 0},
      {PillErrorAction::openCommandSettings, {AISettingsFocusTarget::commandModeModel}, true, true, 0, 0},
      {PillErrorAction::setUpScreenContext, {}, true, true, 1, 0},
      {PillErrorAction::restartTavrin, {}, false, false, 0, 1},
      // Without kept audio there is nothing to transcribe again: the card stays.
      {PillErrorAction::retryTranscription, {}, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(buttonLabel(c.action)));
    AskPillActionsHarness h;
    h.state->pillPresenter().presentPillError(
        makePillError(PillErrorState::Kind::transcriptionFailed, "Title", "Body", c.action));
    h.state->performPillErrorAction();
    h.kit.main.runUntilIdle();
    EXPECT_EQ(h.kit.windows->settingsOpened, c.settings);
    EXPECT_EQ(h.kit.application->isActive(), c.activated);
    EXPECT_EQ(!h.state->pillPresenter().pillErrorState().get(), c.cardCleared);
    EXPECT_EQ(static_cast<int>(h.kit.windows->setupWindows.size()), c.setupWindows);
    EXPECT_EQ(h.kit.application->relaunches, c.relaunches);
  }
}

TEST_F(AskPillActionsFixture, ErrorCardWithoutAnActionAndAnswerDismissal) {
  state->pillPresenter().presentPillError(
      makePillError(PillErrorState::Kind::insertionFailed, "Title", "Body"));
  state->performPillErrorAction();
  EXPECT_TRUE(state->pillPresenter().pillErrorState().get());
  EXPECT_TRUE(kit.windows->settingsOpened.empty());

  state->ask().dismissAssistantAnswer();
  EXPECT_TRUE(kit.records("assistant.turn.answer.dismissed").empty()) << "no answer, nothing to dismiss";
  showAnswer();
  followUp(AssistantTurnFollowUpInputMode::pushToTalk);
  state->ask().setDraftSession(app::AskDraftSession{});
  state->ask().viewAnswerMessage(std::string("TURN-1"));
  state->ask().dismissAssistantAnswer();
  EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());
  EXPECT_FALSE(state->ask().assistantTurnFollowUpState().get());
  EXPECT_FALSE(state->ask().assistantTurnAnswerViewedMessageID().get());
  EXPECT_FALSE(state->ask().askDraftSession());
  EXPECT_EQ(kit.records("assistant.turn.answer.dismissed").size(), 1U);
}

}  // namespace
}  // namespace tavrin::app
