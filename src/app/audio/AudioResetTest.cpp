#include <gtest/gtest.h>

#include "app/audio/AudioInput.h"
#include "app/audio/FinishingPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionTestHarness.h"

namespace tavrin::app {
namespace {

using Reason = app::AudioResetReason;
using State = app::State;
using testing::FinishingPipeline;
using testing::SessionHarness;

struct AudioResetFixture : ::testing::Test {
  // A toggle recording, armed on silent audio (no speech yet).
  void startRecording() {
    h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, true);
    h.kit.main.runUntilIdle();
    h.recorder->deliver(1600, 0.0F);
    h.advance(std::chrono::milliseconds(50));
    ASSERT_EQ(h.state->captureSession().state().get(), State::recording);
    ASSERT_TRUE(h.state->captureSession().progress().recordingStartedAt);
  }
  // `seconds` of silence captured so far.
  void captureFor(double seconds) {
    h.recorder->samples.assign(static_cast<std::size_t>(seconds * 16000), 0.0F);
  }
  SessionHarness h;
};

TEST_F(AudioResetFixture, ARouteChangeEarlyInACaptureRestartsItSilentlyOnce) {
  startRecording();
  h.advance(std::chrono::milliseconds(750));
  const auto startsBefore = std::ranges::count(h.recorder->events, "start");
  h.state->captureSession().handleAudioLifecycleEvent(Reason::deviceListChanged);
  EXPECT_EQ(h.records("recording.startup_retry").size(), 1U);
  EXPECT_TRUE(h.records("recording.cancelled.audio_lifecycle").empty());
  EXPECT_EQ(h.state->audioControlPlane().startupPhase(), audio::CaptureStartupPhase::recovering);
  EXPECT_EQ(h.state->captureSession().state().get(), State::recording);

  h.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(std::ranges::count(h.recorder->events, "start"), startsBefore + 1);
  EXPECT_EQ(h.state->captureSession().progress().recordingStartRetryOrdinal, 1);
  h.recorder->deliver(1600, 0.0F);
  h.advance(std::chrono::milliseconds(50));
  const auto success = h.records("recording.startup_retry.success");
  ASSERT_EQ(success.size(), 1U);
  EXPECT_EQ(success[0].metadata.at("retryOrdinal"), "1");

  // A second route change in the same capture is not retried.
  captureFor(1.0);
  h.state->captureSession().handleAudioLifecycleEvent(Reason::defaultInputChanged);
  EXPECT_EQ(h.records("recording.startup_retry").size(), 1U);
  EXPECT_EQ(h.records("recording.cancelled.audio_lifecycle").size(), 1U);
}

TEST_F(AudioResetFixture, AShortCaptureIsCancelledWithTheRouteChangeFailureKeptOnScreen) {
  startRecording();
  h.advance(std::chrono::seconds(3));
  captureFor(0.3);  // exactly 4,800 samples
  h.state->captureSession().handleAudioLifecycleEvent(Reason::deviceListChanged);
  const auto cancelled = h.records("recording.cancelled.audio_lifecycle");
  ASSERT_EQ(cancelled.size(), 1U);
  EXPECT_EQ(cancelled[0].metadata.at("capturedSamples"), "4800");
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_TRUE(h.neighbours->handOffs.empty());
  EXPECT_TRUE(h.state->statusLines().errorMessage().get());
  EXPECT_TRUE(h.state->audioControlPlane().lastFailureReason());
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::none);
  h.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(h.records("audio.reset.completed").size(), 1U);
  EXPECT_TRUE(h.state->statusLines().errorMessage().get());
}

TEST_F(AudioResetFixture, AWakeDuringALongCaptureSalvagesItIntoATranscriptionThenResets) {
  auto pipeline = std::make_shared<FinishingPipeline>();
  h.state->setSessionNeighbours(pipeline);
  startRecording();
  h.advance(std::chrono::seconds(5));
  captureFor(5.0);
  h.state->captureSession().handleAudioLifecycleEvent(Reason::wake);
  EXPECT_TRUE(h.records("recording.startup_retry").empty());
  ASSERT_EQ(h.records("recording.cancelled.audio_lifecycle")[0].metadata.at("capturedSamples"), "80000");
  const auto started = h.records("transcription.start");
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].message, "Transcription started (salvaged from device change)");
  EXPECT_EQ(started[0].metadata.at("durationSeconds"), "5.0");
  EXPECT_EQ(started[0].metadata.at("reason"), "wake");
  ASSERT_EQ(pipeline->handOffs.size(), 1U);
  EXPECT_EQ(pipeline->handOffs[0].samples.size(), 80000U);
  EXPECT_TRUE(pipeline->handOffs[0].isRetry);
  EXPECT_EQ(h.records("audio.reset.started").size(), 1U);
  h.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(h.records("audio.reset.completed").size(), 1U);
}

// The salvage's reset used to run whatever came after it, tearing down a recording that had
// started meanwhile; now a capture still in progress only owes the reset.
TEST_F(AudioResetFixture, TheSalvagesResetWaitsWhileACaptureIsStillInProgress) {
  startRecording();
  h.advance(std::chrono::seconds(4));
  captureFor(4.0);
  const auto stopsBefore = std::ranges::count(h.recorder->events, "stop");
  h.state->captureSession().handleAudioLifecycleEvent(Reason::engineConfigChanged);
  h.kit.main.runUntilIdle();
  ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
  EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
  EXPECT_TRUE(h.state->audioInput().audioNeedsReset);
  EXPECT_TRUE(h.records("audio.reset.started").empty());
  EXPECT_EQ(std::ranges::count(h.recorder->events, "stop"), stopsBefore + 1);
}

TEST_F(AudioResetFixture, AResetClearsTheErrorUnlessAFailedStartOwnsIt) {
  struct Case {
    Reason reason;
    bool keepError;
    bool errorStays;
  };
  for (const auto& c : {Case{Reason::startFailed, false, true}, Case{Reason::manualRetry, false, false},
                        Case{Reason::wake, true, true}}) {
    h.state->statusLines().setErrorMessage(std::string("Microphone stopped"));
    h.state->audioControlPlane().recordFailure(
        {audio::AudioFailureReason::Kind::noInputDevice, std::nullopt});
    h.state->audioInput().audioNeedsReset = true;
    h.state->audioInput().performAudioReset(c.reason, c.keepError);
    EXPECT_EQ(h.state->statusLines().errorMessage().get().has_value(), c.errorStays);
    EXPECT_EQ(h.state->audioControlPlane().lastFailureReason().has_value(), c.errorStays);
    EXPECT_FALSE(h.state->audioInput().audioNeedsReset);
    EXPECT_EQ(h.state->captureSession().recordingStartupState(), RecordingStartupState::inactive);
  }
}

TEST_F(AudioResetFixture, AResetWithoutDevicesSaysSoBeforeItCompletes) {
  h.kit.devices->setDevices({}, std::nullopt);
  h.state->audioInput().performAudioReset(Reason::deviceListChanged, false);
  h.advance(std::chrono::milliseconds(299));
  EXPECT_TRUE(h.records("audio.reset.completed").empty());
  h.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(h.records("audio.reset.no_devices").size(), 1U);
  const auto completed = h.records("audio.reset.completed");
  ASSERT_EQ(completed.size(), 1U);
  EXPECT_EQ(completed[0].metadata.at("activeDevice"), "Unknown");
}

}  // namespace
}  // namespace tavrin::app
