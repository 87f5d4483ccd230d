#include <gtest/gtest.h>

#include <cmath>

#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/SessionTestHarness.h"
#include "audio/RecordingBackup.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using State = app::State;

void armToggle(SessionHarness& h) {
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.kit.main.runUntilIdle();
  h.deliverAndArm(800);
  ASSERT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
}

// The input callback delivers 50 ms of audio at `level` every 50 ms for `span`.
void speak(SessionHarness& h, runtime::Duration span, float level = 0.1F) {
  for (runtime::Duration spoken{}; spoken < span; spoken += 50ms) {
    h.recorder->deliver(800, level);
    h.advance(50ms);
  }
}

TEST(RecordingMonitorTest, TheDisplayLevelFollowsTheDecibelCurve) {
  struct Case {
    float rms, level;
  };
  for (const auto& c : {Case{0, 0}, Case{0.00001F, 0}, Case{0.003F, 0}, Case{0.01F, 0.508F},
                        Case{0.1F, 0.833F}, Case{1, 1}}) {
    SCOPED_TRACE(c.rms);
    EXPECT_NEAR(CaptureSession::displayLevel(c.rms), c.level, 0.001);
  }
  SessionHarness h;
  armToggle(h);
  CaptureSessionTestKit::monitor(h.state->captureSession()).smoothedAudioLevel = 0;
  h.state->captureSession().processAudioLevel({}, h.kit.main.clock().now(), 0.1F);
  EXPECT_NEAR(h.state->audioLevelMeter().level.get(), 0.333, 0.001);
}

TEST(RecordingMonitorTest, SilenceWarnsAfterSixSecondsAndAgainEightSecondsAfterSpeech) {
  SessionHarness h;
  armToggle(h);
  speak(h, 5900ms, 0);
  EXPECT_FALSE(h.state->pillPresenter().transientFeedback().get());
  speak(h, 200ms, 0);
  ASSERT_TRUE(h.state->pillPresenter().transientFeedback().get());
  EXPECT_EQ(*h.state->pillPresenter().transientFeedback().get(),
            TransientPillState(TransientPillState::SilenceWarning{"Built-in Microphone"}));
  EXPECT_EQ(h.metadata("recording.silence.no_speech", "phase"), "initial");
  speak(h, 100ms, 0.005F);
  EXPECT_FALSE(h.state->pillPresenter().transientFeedback().get());
  EXPECT_EQ(h.records("recording.silence.recovered").size(), 1U);
  EXPECT_EQ(h.records("recording.first_non_silent").size(), 1U);
  // The window keeps the audible level for one second.
  speak(h, 8900ms, 0);
  EXPECT_FALSE(h.state->pillPresenter().transientFeedback().get());
  speak(h, 200ms, 0);
  EXPECT_TRUE(h.state->pillPresenter().transientFeedback().get());
  EXPECT_EQ(h.metadata("recording.silence.no_speech", "phase"), "retrigger");
  EXPECT_EQ(h.records("recording.silence.no_speech").size(), 2U);
}

TEST(RecordingMonitorTest, DurationWarningAt480sAndStopAt600s) {
  SessionHarness h;
  armToggle(h);
  h.recorder->deliver(16000);
  const auto now = h.kit.main.clock().now();
  CaptureSessionTestKit::progress(h.state->captureSession()).recordingStartedAt =
      now - std::chrono::seconds(480);
  h.state->captureSession().levelTimerTick();
  EXPECT_TRUE(h.state->captureSession().durationWarningActive().get());
  EXPECT_TRUE(h.soundCues->volumes.empty());
  CaptureSessionTestKit::progress(h.state->captureSession()).recordingStartedAt =
      now - std::chrono::seconds(600);
  h.state->captureSession().levelTimerTick();
  EXPECT_EQ(h.metadata("recording.max_duration", "seconds"), "600");
  EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
  EXPECT_EQ(h.soundCues->files, std::vector<std::string>{"stop.mp3"});
  EXPECT_EQ(h.soundCues->volumes, std::vector<float>{0.3F});
  // The next capture starts without the warning.
  CaptureSessionTestKit::setState(h.state->captureSession(), State::ready);
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  EXPECT_FALSE(h.state->captureSession().durationWarningActive().get());
}

TEST(RecordingMonitorTest, StallsAbortAfterThreeSecondsOfTheirCondition) {
  struct Case {
    const char* name;
    audio::AudioRecordingHealth first, later;
    runtime::Duration after;
    std::optional<std::string> abortReason;
  };
  const audio::AudioRecordingHealth frozen{10, 0, 0, true, 16000};
  const audio::AudioRecordingHealth brokenStart{20, 5, 0, true, 16000};
  const audio::AudioRecordingHealth brokenLater{40, 9, 0, true, 16000};
  const audio::AudioRecordingHealth noErrors{40, 5, 0, true, 16000};
  const Case cases[] = {
      {"dead tap at 2.8 s", frozen, frozen, 2800ms, std::nullopt},
      {"dead tap at 3.0 s", frozen, frozen, 3000ms, "Tap callback stalled for >3s"},
      {"broken converter", brokenStart, brokenLater, 3000ms,
       "Tap alive, sampleCount stalled, conversion errors increasing"},
      {"frozen samples without errors", brokenStart, noErrors, 3000ms, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    armToggle(h);
    auto& monitor = CaptureSessionTestKit::monitor(h.state->captureSession());
    monitor.consecutiveTapStalls = 1;  // a card, not a restart
    monitor.lastTapCallbackCount = c.first.tapCallbackCount - (c.first.conversionErrorCount ? 1 : 0);
    monitor.lastSampleCount = c.first.sampleCount;
    monitor.lastConversionErrorCount = c.first.conversionErrorCount - (c.first.conversionErrorCount ? 1 : 0);
    const auto start = h.kit.main.clock().now();
    EXPECT_FALSE(h.state->captureSession().detectStalledMicrophone(c.first, start));
    monitor.lastTapCallbackCount = c.first.tapCallbackCount;
    monitor.lastConversionErrorCount = c.first.conversionErrorCount;
    if (c.first.conversionErrorCount) monitor.lastTapCallbackCount = c.later.tapCallbackCount - 1;
    const bool stalled = h.state->captureSession().detectStalledMicrophone(
        c.later, start + std::chrono::duration_cast<std::chrono::microseconds>(c.after));
    EXPECT_EQ(stalled, c.abortReason.has_value());
    if (!c.abortReason) continue;
    EXPECT_EQ(h.metadata("recording.aborted", "diagnostic"), *c.abortReason);
    EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()->title, "Microphone didn’t send audio");
    EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  }
}

TEST(RecordingMonitorTest, TheStartInFlightSuspendsTheDeadTapTiming) {
  SessionHarness h;
  armToggle(h);
  const audio::AudioRecordingHealth frozen{5, 0, 0, true, 16000};
  CaptureSessionTestKit::monitor(h.state->captureSession()).lastTapCallbackCount = 5;
  const auto start = h.kit.main.clock().now();
  CaptureSessionTestKit::progress(h.state->captureSession()).engineStartInFlight = true;
  EXPECT_FALSE(h.state->captureSession().detectStalledMicrophone(frozen, start));
  EXPECT_FALSE(h.state->captureSession().detectStalledMicrophone(frozen, start + 5s));
  CaptureSessionTestKit::progress(h.state->captureSession()).engineStartInFlight = false;
  EXPECT_FALSE(h.state->captureSession().detectStalledMicrophone(frozen, start + 6s));
  EXPECT_FALSE(h.state->captureSession().detectStalledMicrophone(frozen, start + 8s));
  EXPECT_TRUE(h.state->captureSession().detectStalledMicrophone(frozen, start + 9s));
}

TEST(RecordingMonitorTest, AFirstDeadTapRestartsAndLaterOnesShowTheCard) {
  SessionHarness h;
  armToggle(h);
  speak(h, 1s);
  h.advance(3400ms);  // the tap goes quiet
  EXPECT_EQ(h.records("recording.recovery.attempt").size(), 1U);
  EXPECT_EQ(h.metadata("recording.recovery.attempt", "retryMode"), "toggle");
  EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get());
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  h.advance(600ms);
  EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::toggle);
  h.deliverAndArm(800);
  h.advance(200ms);
  EXPECT_EQ(h.records("recording.recovery.success").size(), 1U);
  EXPECT_EQ(h.state->captureSession().monitor().consecutiveTapStalls, 0);
  // Restarted recordings whose tap never called back.
  for (const auto& [count, message] :
       {std::pair{1, "Microphone not responding. Try again."},
        std::pair{2, "Microphone not responding. Try quitting and reopening Tavrin."}}) {
    CaptureSessionTestKit::monitor(h.state->captureSession()).consecutiveTapStalls = count;
    h.recorder->counters.tapCallbackCount = 0;
    h.advance(3400ms);
    EXPECT_EQ(h.metadata("recording.recovery.failed", "totalStalls"), std::to_string(count + 1));
    EXPECT_EQ(h.state->statusLines().errorMessage().get(), message);
    ASSERT_TRUE(h.state->pillPresenter().pillErrorState().get());
    EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()->kind, PillErrorState::Kind::audioNoSamples);
    h.advance(1s);
    EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
    armToggle(h);
  }
}

TEST(RecordingMonitorTest, ARestartAfterADeadTapIsOneDictationWithWhatCameBefore) {
  SessionHarness h;
  armToggle(h);
  speak(h, 60s);
  h.advance(3400ms);
  const auto folder = h.kit.environment->directories().recordingBackupDirectory();
  EXPECT_EQ(audio::RecordingBackup::loadPendingRecordings(folder).size(), 1U);
  h.advance(600ms);
  h.deliverAndArm(800);
  speak(h, 10s);
  h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  h.kit.main.runUntilIdle();
  ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
  const double seconds = static_cast<double>(h.neighbours->handOffs[0].samples.size()) / 16000.0;
  EXPECT_NEAR(seconds, 70.0, 0.5);
  // The combined backup replaced the interim one.
  const auto pending = audio::RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].first, h.neighbours->handOffs[0].backupID);
}

TEST(RecordingMonitorTest, AnotherRecordingInTheRestartDelayLeavesTheInterimBackup) {
  SessionHarness h;
  armToggle(h);
  speak(h, 2s);
  h.advance(3400ms);
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.deliverAndArm(800);
  h.advance(600ms);
  EXPECT_EQ(h.records("recording.requested").size(), 2U);
  speak(h, 1s);
  h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  h.kit.main.runUntilIdle();
  ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
  EXPECT_LT(h.neighbours->handOffs[0].samples.size(), 2U * 16000U);
  const auto folder = h.kit.environment->directories().recordingBackupDirectory();
  EXPECT_EQ(audio::RecordingBackup::loadPendingRecordings(folder).size(), 2U);
}

TEST(RecordingMonitorTest, ABrokenConverterAbortKeepsABackup) {
  SessionHarness h;
  armToggle(h);
  speak(h, 5s);
  for (int tick = 0; tick < 20 * 4; ++tick) {
    ++h.recorder->counters.tapCallbackCount;
    ++h.recorder->counters.conversionErrorCount;
    h.advance(50ms);
  }
  EXPECT_EQ(h.metadata("recording.aborted", "diagnostic"),
            "Tap alive, sampleCount stalled, conversion errors increasing");
  const auto folder = h.kit.environment->directories().recordingBackupDirectory();
  const auto pending = audio::RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_GE(pending[0].second.sampleCount, 5 * 16000);
}

}  // namespace
}  // namespace tavrin::app
