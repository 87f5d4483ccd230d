#include "audio/AudioControlPlane.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tavrin::audio {
namespace {

using namespace std::chrono_literals;
using Reason = AudioFailureReason;

AudioInputDeviceInfo device(AudioDeviceID id, std::string name) {
  return {id, "uid-" + name, name, false, false, true};
}

AudioRouteSnapshot snapshot() {
  AudioRouteSnapshot route;
  route.routePolicy = CaptureRoutePolicy::explicit_;
  route.intendedCaptureDevice = {IntendedCaptureDevice::Kind::explicitDevice, device(3, "Desk")};
  route.actualRouteDevice = device(3, "Desk");
  route.actualSampleRate = 44'100;
  route.actualChannelCount = 1;
  route.topologyGeneration = 4;
  return route;
}

TEST(AudioControlPlaneTest, StartsEmptyAndCountsStarts) {
  runtime::ManualClock clock;
  AudioControlPlane plane(clock);
  plane.clearFailure();
  EXPECT_EQ(plane.startupPhase(), CaptureStartupPhase::idle);
  EXPECT_EQ(plane.topologyGeneration() + plane.preflightGeneration() + plane.captureStartGeneration(), 0U);
  EXPECT_FALSE(plane.lastTopologyChangeAt() || plane.routeSnapshot() || plane.lastFailureReason());

  EXPECT_EQ(plane.beginCaptureStart(snapshot()), 1U);
  EXPECT_EQ(plane.beginCaptureStart(snapshot()), 2U);
  EXPECT_EQ(plane.routeSnapshot()->captureStartGeneration, 2U);
  EXPECT_EQ(plane.startupPhase(), CaptureStartupPhase::starting);

  clock.advance(5s);
  plane.recordTopologyChange();
  EXPECT_EQ(plane.topologyGeneration(), 1U);
  EXPECT_EQ(plane.lastTopologyChangeAt(), clock.now());
}

TEST(AudioControlPlaneTest, MarkRecordingRefreshesOnlyWhatItIsGiven) {
  AudioControlPlane plane;
  plane.beginCaptureStart(snapshot());
  plane.recordFailure(Reason{Reason::Kind::engineStartedNoBuffers, std::nullopt});
  plane.markRecording(std::nullopt, std::nullopt);
  EXPECT_EQ(plane.startupPhase(), CaptureStartupPhase::recording);
  EXPECT_FALSE(plane.lastFailureReason());
  auto expected = snapshot();
  expected.captureStartGeneration = 1;
  EXPECT_EQ(plane.routeSnapshot(), expected);

  plane.markRecording(AudioRouteDiagnostics{48'000, 2, "standard"}, device(9, "Dock"));
  expected.actualRouteDevice = device(9, "Dock");
  expected.actualSampleRate = 48'000;
  expected.actualChannelCount = 2;
  EXPECT_EQ(plane.routeSnapshot(), expected);

  plane.resetRoute();
  EXPECT_FALSE(plane.routeSnapshot());
  plane.markRecording(std::nullopt, device(1, "x"));
  EXPECT_EQ(plane.startupPhase(), CaptureStartupPhase::recording);
  EXPECT_FALSE(plane.routeSnapshot());
}

TEST(AudioControlPlaneTest, ClearFailureLeavesOtherPhasesAlone) {
  AudioControlPlane plane;
  for (const auto phase : {CaptureStartupPhase::recovering, CaptureStartupPhase::arming}) {
    plane.recordFailure(Reason{Reason::Kind::noInputDevice, std::nullopt});
    plane.enterPhase(phase);
    plane.clearFailure();
    EXPECT_EQ(plane.startupPhase(), phase);
    EXPECT_FALSE(plane.lastFailureReason());
  }
  plane.recordFailure(Reason{Reason::Kind::noInputDevice, std::nullopt});
  plane.clearFailure();
  EXPECT_EQ(plane.startupPhase(), CaptureStartupPhase::idle);
}

TEST(AudioControlPlaneTest, UserMessages) {
  struct Case {
    Reason reason;
    std::string message;
  };
  const std::string suffix = " is unavailable. Choose another microphone or switch to System Default.";
  const std::string unnamed =
      "Selected microphone is unavailable. Choose another microphone or switch to System Default.";
  const std::vector<Case> cases = {
      {Reason::intendedDeviceUnavailable("Desk Mic"), "Desk Mic" + suffix},
      {Reason::intendedDeviceUnavailable(""), unnamed},
      {Reason::intendedDeviceUnavailable(std::nullopt), unnamed},
      {{Reason::Kind::preflightInterruptedByTopology, {}},
       "Microphone changed while getting ready. Retrying."},
      {{Reason::Kind::engineStartFailedUnstableRoute, {}},
       "Microphone is still settling after an input change. Try again."},
      {{Reason::Kind::engineStartedNoBuffers, {}},
       "Microphone started but did not deliver audio. Try again."},
      {{Reason::Kind::captureCancelledByRouteChange, {}},
       "Audio input changed during recording. Recording stopped."},
      {{Reason::Kind::noInputDevice, {}}, "No microphone detected. Connect a microphone and try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reason.userMessage(), c.message);
  EXPECT_EQ(Reason::intendedDeviceUnavailable(std::nullopt), Reason::intendedDeviceUnavailable(std::nullopt));
  EXPECT_NE(Reason::intendedDeviceUnavailable("a"), Reason::intendedDeviceUnavailable("b"));
}

TEST(AudioControlPlaneTest, RawValuesAndSelections) {
  EXPECT_EQ(foundation::fromWireValue<CaptureStartupPhase>("recovering"), CaptureStartupPhase::recovering);
  EXPECT_FALSE(foundation::fromWireValue<CaptureStartupPhase>("Recovering"));
  EXPECT_EQ(foundation::wireValue(CaptureRoutePolicy::explicit_), "explicit");
  EXPECT_EQ(foundation::wireValue(DeviceChangeClassification::activeRouteChanged), "activeRouteChanged");

  std::unordered_set<MicrophoneSelectionOption> selections{MicrophoneSelectionOption::automatic(),
                                                           MicrophoneSelectionOption::device(4),
                                                           MicrophoneSelectionOption::device(4)};
  EXPECT_EQ(selections.size(), 2U);
  EXPECT_NE(MicrophoneSelectionOption::device(4), MicrophoneSelectionOption::device(5));
  EXPECT_EQ(MicrophoneSelectionOption::systemDefault(), MicrophoneSelectionOption::systemDefault());
}

}  // namespace
}  // namespace tavrin::audio
