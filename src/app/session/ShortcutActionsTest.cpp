#include <gtest/gtest.h>

#include "app/session/SessionTestHarness.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using shortcuts::HotkeyAction;
using testing::SessionHarness;
using State = AppState::State;
namespace keys = shortcuts::keyCodes;

void armShortcutFixtureRecording(SessionHarness& h, AppState::RecordingMode mode) {
  h.state->requestRecording(mode, mode == AppState::RecordingMode::ptt, false);
  h.kit.main.runUntilIdle();
  h.deliverAndArm(800);
  ASSERT_EQ(h.state->recordingStartupState, AppState::RecordingStartupState::active);
}

TEST(ShortcutActionsTest, ASecondPressStopsAToggleRecordingOnlyOnceItRunsAndAfterTheCoolDown) {
  struct Case {
    const char* name;
    HotkeyAction action;
    bool armed;
    runtime::Duration sinceStart;
    const char* logged;  // none: stopped
  };
  const Case cases[] = {
      {"while arming", HotkeyAction::handsFree, false, 0ms, "recording.toggle_stop_ignored_startup"},
      {"dictate in the cool-down", HotkeyAction::dictate, true, 100ms, "recording.toggle_stop_cooldown"},
      {"hands-free in the cool-down", HotkeyAction::handsFree, true, 100ms, nullptr},
      {"dictate after it", HotkeyAction::dictate, true, 300ms, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    h.state->requestRecording(AppState::RecordingMode::toggle, false, false);
    if (c.armed) {
      h.kit.main.runUntilIdle();
      h.recorder->deliver(8000);
      h.advance(50ms);
      h.recorder->deliver(8000);
      h.advance(c.sinceStart);
    }
    h.state->handleHotkeyAction(c.action, false, false);
    h.kit.main.runUntilIdle();
    if (c.logged) {
      EXPECT_EQ(h.records(c.logged).size(), 1U);
      EXPECT_EQ(h.state->state.get(), State::recording);
      EXPECT_FALSE(h.state->deferredStop);
    } else {
      EXPECT_EQ(h.state->state.get(), State::transcribing);
    }
  }
}

TEST(ShortcutActionsTest, HandsFreeWhileHoldingPromotesAndTheReleaseNoLongerStops) {
  SessionHarness h;
  h.listen();
  h.pressKey(keys::rightCommand);
  h.deliverAndArm(800);
  EXPECT_TRUE(h.state->isPTTRecording.get());
  h.state->handleHotkeyAction(HotkeyAction::handsFree, false, false);
  EXPECT_EQ(h.state->recordingMode, AppState::RecordingMode::toggle);
  EXPECT_FALSE(h.state->isPTTRecording.get());
  EXPECT_TRUE(h.state->hotkeyManager().toggleRecordingActive());
  EXPECT_EQ(h.records("recording.promoted_to_toggle").size(), 1U);
  h.releaseKey(keys::rightCommand);
  EXPECT_EQ(h.state->state.get(), State::recording);
}

TEST(ShortcutActionsTest, APressOutsideReadyStartsNothing) {
  struct Case {
    const char* name;
    State state;
    std::optional<RecordingGateFailure> gate;
    std::optional<TransientPillState> notice;
    std::optional<PillErrorState::Kind> card;
  };
  const Case cases[] = {
      {"loading", State::loading, std::nullopt,
       TransientPillState(TransientPillState::Value(StartupBlockReason::speechModelWarmup)), std::nullopt},
      {"transcribing", State::transcribing, std::nullopt, std::nullopt, std::nullopt},
      {"gate first", State::loading, RecordingGateFailure::cloudFormattingUnavailable, std::nullopt,
       PillErrorState::Kind::tavrinCloudUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    h.state->state = c.state;
    h.neighbours->gateFailure = c.gate;
    h.state->handleHotkeyAction(HotkeyAction::dictate, false, false);
    h.kit.main.runUntilIdle();
    EXPECT_EQ(h.state->state.get(), c.state);
    EXPECT_EQ(h.state->transientFeedback.get(), c.notice);
    EXPECT_EQ(
        h.state->pillErrorState.get() ? std::optional(h.state->pillErrorState.get()->kind) : std::nullopt,
        c.card);
    EXPECT_TRUE(h.recorder->events.empty());
  }
}

TEST(ShortcutActionsTest, ARefusedMicrophonePointsAtTheSoundServer) {
  SessionHarness h;
  h.kit.devices->setAuthorization(audio::MicrophoneAuthorization::denied);
  h.state->handleHotkeyAction(HotkeyAction::dictate, false, false);
  EXPECT_EQ(h.metadata("recording.blocked_permission", "status"), "denied");
  EXPECT_EQ(h.state->errorMessage.get(),
            "Microphone access required. Check that the sound server (PulseAudio or PipeWire) is running.");
  EXPECT_FALSE(h.state->micPermissionGranted.get());
  EXPECT_FALSE(h.state->recordingAttemptID);
  h.state->state = State::ready;
  h.state->requestRecording(AppState::RecordingMode::toggle, false, false);
  EXPECT_EQ(h.state->state.get(), State::awaitingMicrophone);
  EXPECT_EQ(h.state->recordingMode, AppState::RecordingMode::none);
  EXPECT_FALSE(h.state->recordingAttemptID);
}

TEST(ShortcutActionsTest, APromotionKeySeenWhileIdleMakesTheNextDictatePressHandsFree) {
  for (const bool releasedFirst : {false, true}) {
    SCOPED_TRACE(releasedFirst);
    SessionHarness h;
    h.state->handlePromotionKeyDown(HotkeyAction::dictate);
    EXPECT_EQ(h.state->pendingLinkedHandsFreePromotionAction, HotkeyAction::dictate);
    if (releasedFirst) h.state->handleHotkeyRelease(HotkeyAction::dictate);
    h.state->handleHotkeyAction(HotkeyAction::dictate, false, false);
    EXPECT_EQ(h.state->recordingMode,
              releasedFirst ? AppState::RecordingMode::ptt : AppState::RecordingMode::toggle);
    EXPECT_FALSE(h.state->pendingLinkedHandsFreePromotionAction);
  }
}

TEST(ShortcutActionsTest, EscapeDismissesAFocusedCardOrCancelsTheRecording) {
  SessionHarness h;
  armShortcutFixtureRecording(h, AppState::RecordingMode::toggle);
  h.state->presentPillError(makePillError(PillErrorState::Kind::audioNoSamples, "t", "b"));
  h.state->dismissPillErrorOrCancel();
  EXPECT_TRUE(h.state->pillErrorState.get());
  EXPECT_EQ(h.state->state.get(), State::recording);
  h.state->dismissPillError();
  h.listen();
  h.kit.taps.last->send(h.keyboard.down(keys::escape));
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.state->state.get(), State::ready);
  EXPECT_FALSE(h.state->recordingAttemptID);
  EXPECT_FALSE(h.state->activeCaptureIntent);
  EXPECT_EQ(h.state->recordingStartupState, AppState::RecordingStartupState::inactive);
  EXPECT_EQ(h.records("recording.cancelled").size(), 1U);
  EXPECT_EQ(h.recorder->events.back(), "stop");
}

TEST(ShortcutActionsTest, AnAskPressWithoutAFreshSessionWaitsForTheAccountThenExplains) {
  SessionHarness h;
  h.state->handleHotkeyAction(HotkeyAction::command, false, false);
  EXPECT_EQ(h.metadata("recording.cloud_preflight.started", "action"), "command");
  h.advance(1s);
  EXPECT_EQ(h.metadata("recording.cloud_preflight.stale", "action"), "command");
  ASSERT_TRUE(h.state->pillErrorState.get());
  EXPECT_EQ(h.state->pillErrorState.get()->title, "Reconnect your account");
  EXPECT_FALSE(h.state->pendingTavrinCapturePreflightID);
  EXPECT_TRUE(h.recorder->events.empty());
}

TEST(ShortcutActionsTest, AIFormattingSwitchesOffAfterARunOfFailures) {
  using Kind = AppState::FormattingFailureKind;
  struct Case {
    const char* name;
    std::vector<std::pair<Kind, bool>> outcomes;  // kind, succeeded
    const char* trigger;                          // none: stays on
  };
  const Case cases[] = {
      {"three formatting failures",
       {{Kind::formatting, false}, {Kind::formatting, false}, {Kind::formatting, false}},
       "formatting"},
      {"a success between",
       {{Kind::formatting, false},
        {Kind::formatting, false},
        {Kind::formatting, true},
        {Kind::formatting, false}},
       nullptr},
      {"two and two",
       {{Kind::structuredCapture, false},
        {Kind::structuredCapture, false},
        {Kind::formatting, false},
        {Kind::formatting, false}},
       "both"},
      {"commands only", {{Kind::command, false}, {Kind::command, false}, {Kind::command, false}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    for (const auto& [kind, succeeded] : c.outcomes) h.state->recordFormattingFailure(succeeded, kind);
    EXPECT_EQ(h.state->llmPostProcessingRuntimeDisabled.get(), c.trigger != nullptr);
    if (!c.trigger) continue;
    EXPECT_EQ(h.metadata("llm.auto_disabled", "trigger"), c.trigger);
    EXPECT_EQ(h.state->transientFeedback.get(),
              TransientPillState(TransientPillState::Simple::smartFormattingDisabled));
    EXPECT_EQ(h.state->consecutiveLLMFormattingFailures, 0);
  }
}

TEST(ShortcutActionsTest, TheRetryOfAFailedTranscriptionRunsOnceOnTheKeptAudio) {
  SessionHarness h;
  h.state->pendingRetryAudio = std::vector<float>(16000, 0.1F);
  h.state->presentPillError(pill_errors::transcriptionFailed());
  ASSERT_EQ(h.state->pillErrorState.get()->primaryAction, PillErrorAction::retryTranscription);
  h.state->retryFailedTranscription();
  h.state->retryFailedTranscription();
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.state->state.get(), State::transcribing);
  ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
  EXPECT_TRUE(h.neighbours->handOffs[0].isRetry);
  EXPECT_FALSE(h.neighbours->handOffs[0].captureEpoch);
  EXPECT_FALSE(h.state->pendingRetryAudio);
}

}  // namespace
}  // namespace tavrin::app
