#include <gtest/gtest.h>

#include <algorithm>

#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionTestHarness.h"
#include "app/session/ShortcutPress.h"
#include "runtime/RunToCompletion.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using State = app::State;
using RecorderKind = audio::RecorderError::Kind;
namespace keys = shortcuts::keyCodes;

constexpr std::int32_t kUnstableRouteStatus = -10875;

std::vector<std::string> eventCodes(SessionHarness& h) {
  std::vector<std::string> codes;
  h.kit.main.runUntilIdle();
  for (const auto& entry : h.kit.environment->diagnosticLog().recentEntries(200))
    codes.push_back(entry.eventCode);
  return codes;
}

bool happensBefore(const std::vector<std::string>& codes, std::string_view first, std::string_view second) {
  const auto a = std::ranges::find(codes, first);
  const auto b = std::ranges::find(codes, second);
  return a != codes.end() && b != codes.end() && a < b;
}

TEST(CaptureStartTest, AFirstCallbackAt120msArmsOnTheFourthPoll) {
  SessionHarness h;
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.recorder->events, (std::vector<std::string>{"start", "started"}));
  EXPECT_EQ(h.recorder->boundDevices.back(), std::nullopt);
  EXPECT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::arming);
  h.advance(120ms);
  h.recorder->deliver(1600);
  h.advance(30ms);
  EXPECT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  EXPECT_TRUE(h.state->captureSession().progress().recordingStartedAt);
  EXPECT_FALSE(h.state->captureSession().progress().engineStartInFlight);
  EXPECT_EQ(h.state->audioControlPlane().startupPhase(), audio::CaptureStartupPhase::recording);
  EXPECT_EQ(h.metadata("recording.armed", "firstTapMs"), "150");
  EXPECT_EQ(h.metadata("recording.armed", "skipStartSound"), "true");
  EXPECT_EQ(h.metadata("recording.armed", "attemptID"),
            h.state->captureSession().recordingAttemptID()->uuidString());
  const auto codes = eventCodes(h);
  for (auto [first, second] : {std::pair{"recording.requested", "recording.route_resolved"},
                               std::pair{"recording.route_resolved", "recording.engine_started"},
                               std::pair{"recording.engine_started", "recording.cold_start_armed"},
                               std::pair{"recording.cold_start_armed", "recording.armed"},
                               std::pair{"recording.armed", "recording.started_direct"}})
    EXPECT_TRUE(happensBefore(codes, first, second)) << first << " before " << second;
}

// Attempt A (toggle) is cancelled with Escape and B pressed while A still waits or starts;
// the stale A must never register, stop the recorder B started, or end B's capture.
TEST(CaptureStartTest, StaleStartAttemptDoesNotStopNewerRecording) {
  struct Case {
    const char* name;
    bool quietPeriodForB;      // B waits out the Bluetooth quiet period too
    bool quietPeriodForA;      // A waits for the quiet period (else it starts at once)
    runtime::Duration startA;  // A's recorder start
    std::optional<audio::RecorderError> errorA;
    const char* staleReasonA;
  };
  const Case cases[] = {
      {"A resumes before B", true, true, 100ms, std::nullopt, "stale_start_attempt"},
      {"A resumes after B", false, true, 100ms, std::nullopt, "stale_start_attempt"},
      {"A's start completes after B's", false, false, 500ms, std::nullopt, "start_completed_after_cancel"},
      {"A's start fails while B runs", false, false, 500ms,
       audio::RecorderError::osStatus("AudioUnitInitialize", kUnstableRouteStatus),
       "start_completed_after_cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(true);
    h.state->audioInput().muteOtherAudioWhileRecording = true;
    h.state->audioInput().microphoneSelection = audio::MicrophoneSelectionOption::systemDefault();
    const auto changedAt = h.kit.main.clock().now();
    if (c.quietPeriodForA) h.state->audioInput().lastBluetoothRouteChangeAt = changedAt;
    h.advance(200ms);
    h.recorder->starts = {{c.startA, c.errorA}, {100ms, std::nullopt}};
    h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
    const auto attemptA = *h.state->captureSession().recordingAttemptID();
    h.advance(100ms);
    h.state->shortcutPress().dismissPillErrorOrCancel();
    h.advance(100ms);
    h.state->audioInput().lastBluetoothRouteChangeAt =
        c.quietPeriodForB ? std::optional(changedAt) : std::nullopt;
    h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
    const auto attemptB = *h.state->captureSession().recordingAttemptID();
    for (int step = 0; step < 60; ++step) {
      h.advance(50ms);
      if (h.recorder->liveUnit) h.recorder->deliver(800);
    }
    EXPECT_EQ(h.state->captureSession().recordingAttemptID(), attemptB);
    EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
    EXPECT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
    EXPECT_EQ(h.metadata("recording.armed", "attemptID"), attemptB.uuidString());
    EXPECT_EQ(h.records("recording.armed").size(), 1U);
    EXPECT_EQ(h.recorder->stopsAfter(h.recorder->lastIndexOf("started")), 0U);
    EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get());
    EXPECT_EQ(h.records("recording.retry_requested").size(), 0U);
    // A registered no start of its own once stale: the kept route is B's.
    EXPECT_EQ(h.state->audioControlPlane().captureStartGeneration(), c.quietPeriodForA ? 1U : 2U);
    const auto& calls = h.kit.muter->calls;
    EXPECT_NE(std::ranges::find(calls, audio::FakeSystemAudioMuter::Call{"restore", attemptA}), calls.end());
    EXPECT_EQ(std::ranges::find(calls, audio::FakeSystemAudioMuter::Call{"restore", attemptB}), calls.end());
    bool staleRestoreLogged = false;
    for (const auto& entry : h.records("audio.output_muting.skipped"))
      staleRestoreLogged |= entry.metadata.at("reason") == c.staleReasonA;
    for (const auto& entry : h.records("audio.output_muting.restored"))
      staleRestoreLogged |= entry.metadata.at("reason") == c.staleReasonA;
    EXPECT_TRUE(staleRestoreLogged);
  }
}

TEST(CaptureStartTest, AFailedStartIsRetriedOnceOnlyForAnUnstableRouteWhileTheKeyIsHeld) {
  struct Case {
    const char* name;
    app::RecordingMode mode;
    std::vector<audio::RecorderError> errors;
    std::vector<std::string> suppressed;  // retrySuppressedReason of each start_failed
    PillErrorState::Kind card;
  };
  const auto unstable = audio::RecorderError::osStatus("AudioUnitInitialize", kUnstableRouteStatus);
  const Case cases[] = {
      {"unstable twice",
       app::RecordingMode::toggle,
       {unstable, unstable},
       {"none", "retry_budget_exhausted"},
       PillErrorState::Kind::audioInputSwitching},
      {"unstable then started",
       app::RecordingMode::toggle,
       {unstable},
       {"none"},
       PillErrorState::Kind::audioInputSwitching},
      {"time-out",
       app::RecordingMode::toggle,
       {audio::RecorderError(RecorderKind::engineStartTimedOut)},
       {"none"},
       PillErrorState::Kind::audioInputSwitching},
      {"key already up",
       app::RecordingMode::ptt,
       {unstable},
       {"ptt_released_before_armed"},
       PillErrorState::Kind::audioInputSwitching},
      {"converter",
       app::RecordingMode::toggle,
       {audio::RecorderError(RecorderKind::converterCreationFailed)},
       {"non_retriable_failure"},
       PillErrorState::Kind::audioNoSamples},
      {"no input",
       app::RecordingMode::toggle,
       {audio::RecorderError(RecorderKind::noInputDevice)},
       {"non_retriable_failure"},
       PillErrorState::Kind::audioNoInputDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    for (const auto& error : c.errors) h.recorder->starts.push_back({0ms, error});
    h.state->captureSession().requestRecording(c.mode, c.mode == app::RecordingMode::ptt, false);
    h.advance(1100ms);
    h.recorder->deliver(1600);
    h.advance(100ms);
    const auto failures = h.records("recording.start_failed");
    ASSERT_EQ(failures.size(), c.suppressed.size());
    for (std::size_t i = 0; i < failures.size(); ++i)
      EXPECT_EQ(failures[i].metadata.at("retrySuppressedReason"), c.suppressed[i]);
    const bool recovers = c.suppressed.back() == "none";
    EXPECT_EQ(h.records("recording.retry_requested").size(), c.suppressed.front() == "none" ? 1U : 0U);
    if (recovers) {
      EXPECT_EQ(h.metadata("recording.retry_requested", "retryOrdinal"), "1");
      EXPECT_EQ(h.metadata("recording.retry_requested", "previousRetryOrdinal"), "0");
      EXPECT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
      EXPECT_EQ(h.metadata("recording.armed", "retryOrdinal"), "1");
      continue;
    }
    EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
    EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::none);
    EXPECT_FALSE(h.state->captureSession().recordingAttemptID());
    EXPECT_FALSE(h.state->captureSession().progress().deferredStop);
    ASSERT_TRUE(h.state->pillPresenter().pillErrorState().get());
    EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()->kind, c.card);
    EXPECT_EQ(h.recorder->events.back(), "stop");
  }
}

TEST(CaptureStartTest, ReleaseOrCancelInTheBackOffEndsTheRetry) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "release");
    SessionHarness h;
    h.listen();
    h.recorder->starts.push_back({0ms, audio::RecorderError(RecorderKind::engineStartTimedOut)});
    h.pressKey(keys::rightCommand);
    ASSERT_EQ(h.records("recording.retry_requested").size(), 1U);
    if (cancel) {
      h.state->captureSession().cancelRecording();
    } else {
      h.releaseKey(keys::rightCommand);
      EXPECT_TRUE(h.state->captureSession().progress().deferredStop);
    }
    h.advance(1500ms);
    EXPECT_EQ(h.records("recording.retry_suppressed").size(), cancel ? 0U : 1U);
    EXPECT_EQ(std::ranges::count(h.recorder->events, "start"), 1);
    EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
    EXPECT_EQ(h.state->pillPresenter().pillErrorState().get().has_value(), !cancel);
  }
}

TEST(CaptureStartTest, CancelDuringResolutionNeverStartsTheRecorder) {
  SessionHarness h(true);
  h.state->audioInput().lastBluetoothRouteChangeAt = h.kit.main.clock().now();
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.advance(300ms);
  h.state->captureSession().cancelRecording();
  h.advance(2s);
  EXPECT_EQ(std::ranges::count(h.recorder->events, "start"), 0);
  EXPECT_FALSE(h.state->captureSession().progress().engineStartInFlight);
  EXPECT_FALSE(h.state->captureSession().progress().deferredStop);
  EXPECT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::inactive);
  EXPECT_EQ(h.state->audioControlPlane().startupPhase(), audio::CaptureStartupPhase::idle);
  EXPECT_EQ(h.metadata("audio.route.awaiting_quiet_period", "quietReason"), "bluetooth_default_input");
  EXPECT_EQ(h.records("recording.route_resolved").size(), 0U);
}

TEST(CaptureStartTest, AKeyReleasedWhileStartingStopsRightAfterArming) {
  SessionHarness h;
  h.listen();
  h.recorder->starts.push_back({200ms, std::nullopt});
  h.pressKey(keys::rightCommand);
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::ptt);
  h.advance(100ms);
  h.releaseKey(keys::rightCommand);
  EXPECT_TRUE(h.state->captureSession().progress().deferredStop);
  EXPECT_EQ(h.records("recording.deferred_stop").size(), 1U);
  h.advance(150ms);
  h.recorder->deliver(8000);
  h.advance(50ms);
  EXPECT_EQ(h.metadata("recording.armed", "deferredStop"), "true");
  EXPECT_EQ(h.records("recording.deferred_stop_executing").size(), 1U);
  EXPECT_FALSE(h.state->captureSession().progress().deferredStop);
  EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
  ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
  EXPECT_EQ(h.neighbours->handOffs[0].samples.size(), 8000U);
}

TEST(CaptureStartTest, AKeyUpMissedDuringTheStartIsFoundAtEngineStart) {
  SessionHarness h;
  h.state->captureSession().requestRecording(app::RecordingMode::ptt, true, false);
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.records("recording.late_key_release_detected").size(), 1U);
  EXPECT_TRUE(h.state->captureSession().progress().deferredStop);
  h.deliverAndArm(8000);
  EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
}

TEST(CaptureStartTest, NoAudioWithin3sAbortsWithTheNoAudioCard) {
  SessionHarness h;
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.advance(2950ms);
  EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
  h.advance(100ms);
  EXPECT_EQ(h.metadata("recording.cold_start_arming_failed", "requiredTapCallbacks"), "1");
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_EQ(h.state->statusLines().errorMessage().get(),
            "Microphone started but did not deliver audio. Try again.");
  ASSERT_TRUE(h.state->pillPresenter().pillErrorState().get());
  EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()->title, "Microphone didn’t send audio");
  EXPECT_EQ(h.state->audioControlPlane().lastFailureReason()->kind,
            audio::AudioFailureReason::Kind::engineStartedNoBuffers);
}

TEST(CaptureStartTest, ARouteChangeWhileArmingAbortsWithTheRouteCard) {
  SessionHarness h;
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.kit.main.runUntilIdle();
  h.state->audioControlPlane().recordTopologyChange();
  h.advance(60ms);
  EXPECT_EQ(h.metadata("recording.aborted", "diagnostic"), "Route changed during audio arming");
  ASSERT_TRUE(h.state->pillPresenter().pillErrorState().get());
  EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()->kind, PillErrorState::Kind::audioRouteChanged);
  EXPECT_EQ(h.state->audioControlPlane().lastFailureReason()->kind,
            audio::AudioFailureReason::Kind::captureCancelledByRouteChange);
}

TEST(CaptureStartTest, TheRouteFollowsTheSelectionAndTheDefaultInput) {
  using Policy = audio::CaptureRoutePolicy;
  struct Case {
    const char* name;
    audio::MicrophoneSelectionOption selection;
    bool bluetoothDefault;
    std::optional<Policy> policy;  // none: the resolution fails
    std::optional<audio::AudioDeviceID> bound;
  };
  const Case cases[] = {
      {"automatic, Bluetooth default", audio::MicrophoneSelectionOption::automatic(), true,
       Policy::automaticBuiltInFallback, 1},
      {"automatic, wired default", audio::MicrophoneSelectionOption::automatic(), false,
       Policy::automaticSystemDefault, std::nullopt},
      {"system default, Bluetooth", audio::MicrophoneSelectionOption::systemDefault(), true,
       Policy::systemDefault, std::nullopt},
      {"explicit headset", audio::MicrophoneSelectionOption::device(7), false, Policy::explicit_, 7},
      {"explicit, missing", audio::MicrophoneSelectionOption::device(42), false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(c.bluetoothDefault);
    h.state->audioInput().microphoneSelection = c.selection;
    h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
    h.kit.main.runUntilIdle();
    if (!c.policy) {
      EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()->title, "Microphone unavailable");
      EXPECT_EQ(h.records("recording.retry_requested").size(), 0U);
      continue;
    }
    ASSERT_TRUE(h.state->audioControlPlane().routeSnapshot());
    EXPECT_EQ(h.state->audioControlPlane().routeSnapshot()->routePolicy, *c.policy);
    ASSERT_EQ(h.recorder->boundDevices.size(), 1U);
    EXPECT_EQ(h.recorder->boundDevices[0], c.bound);
  }
}

TEST(CaptureStartTest, TheLongerQuietPeriodWinsAndATieNamesTheTopology) {
  struct Case {
    std::optional<runtime::Duration> topologyAgo, bluetoothAgo;
    std::optional<std::pair<std::string, std::uint64_t>> expected;
  };
  const Case cases[] = {
      {100ms, 1000ms, std::pair<std::string, std::uint64_t>{"bluetooth_default_input", 500'000'000}},
      {100ms, std::nullopt, std::pair<std::string, std::uint64_t>{"topology", 150'000'000}},
      {100ms, 1350ms, std::pair<std::string, std::uint64_t>{"topology", 150'000'000}},
      {300ms, 1600ms, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The control plane stamps topology changes itself, so the clock moves around the stamp.
    SessionHarness h;
    const auto origin = h.kit.main.clock().now();
    const runtime::Duration topology = c.topologyAgo.value_or(10s);
    h.advance(20s - topology);
    if (c.topologyAgo) h.state->audioControlPlane().recordTopologyChange();
    h.advance(topology);
    if (c.bluetoothAgo)
      h.state->audioInput().lastBluetoothRouteChangeAt =
          origin + 20s - std::chrono::duration_cast<std::chrono::microseconds>(*c.bluetoothAgo);
    const auto wait = h.state->captureSession().routeQuietPeriodWait();
    ASSERT_EQ(wait.has_value(), c.expected.has_value());
    if (!wait) continue;
    EXPECT_EQ(wait->reason, c.expected->first);
    EXPECT_EQ(wait->nanoseconds, c.expected->second);
  }
}

}  // namespace
}  // namespace tavrin::app
