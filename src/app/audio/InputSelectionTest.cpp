#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"

namespace tavrin::app {
namespace {

using audio::AudioInputDeviceInfo;
using audio::MicrophoneSelectionOption;
using State = app::State;
using testing::AppStateKit;

const AudioInputDeviceInfo kLaptopMic{1, "alsa_input.laptop", "Laptop Microphone", true, false, true};
const AudioInputDeviceInfo kDockMic{4, "alsa_input.dock", "Dock Microphone", false, false, false};
const AudioInputDeviceInfo kDeskMic{5, "alsa_input.desk", "Desk Microphone", false, false, true};

// What the log keeps of a sensitive value.
std::string logged(std::string_view key, std::string_view value) {
  return foundation::DiagnosticLog::redactMetadataValue(key, value);
}

struct InputSelectionFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    kit.devices->setDevices({kLaptopMic, kDockMic, kDeskMic}, kLaptopMic.id);
    state = kit.make();
    CaptureSessionTestKit::setState(state->captureSession(), State::ready);
    audio::AudioRouteSnapshot snapshot;
    snapshot.systemDefaultDevice = kLaptopMic;
    state->audioControlPlane().replaceRouteSnapshot(snapshot);
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(InputSelectionFixture, ANamedDeviceIsChosenWithoutTouchingTheRoute) {
  state->audioInput().selectNamedInputForSession(kDeskMic.id);
  EXPECT_EQ(state->audioInput().microphoneSelection, MicrophoneSelectionOption::device(kDeskMic.id));
  EXPECT_EQ(state->audioInput().sessionSelectedInputDeviceID, kDeskMic.id);
  EXPECT_TRUE(state->audioControlPlane().routeSnapshot());
  const auto selected = kit.records("audio.input.manual.selected");
  ASSERT_EQ(selected.size(), 1U);
  EXPECT_EQ(selected[0].metadata.at("deviceID"), logged("deviceID", "5"));
  EXPECT_EQ(selected[0].metadata.at("isBuiltIn"), "false");
  EXPECT_EQ(selected[0].metadata.at("systemDefaultDeviceID"), logged("systemDefaultDeviceID", "1"));

  // Back to automatic: the route is forgotten and the session device cleared.
  state->audioInput().selectAutomaticInputForSession();
  EXPECT_EQ(state->audioInput().microphoneSelection, MicrophoneSelectionOption::automatic());
  EXPECT_FALSE(state->audioInput().sessionSelectedInputDeviceID);
  EXPECT_FALSE(state->audioControlPlane().routeSnapshot());
  EXPECT_EQ(kit.records("audio.input.manual.automatic").size(), 1U);
  state->audioInput().selectSystemDefaultInputForSession();
  EXPECT_EQ(state->audioInput().microphoneSelection, MicrophoneSelectionOption::systemDefault());
}

TEST_F(InputSelectionFixture, AMissingOrUnavailableDeviceKeepsThePreviousChoice) {
  state->audioInput().selectNamedInputForSession(99);
  state->audioInput().selectNamedInputForSession(kDockMic.id);
  EXPECT_EQ(state->audioInput().microphoneSelection, MicrophoneSelectionOption::automatic());
  const auto failures = kit.records("audio.input.selection.failed");
  ASSERT_EQ(failures.size(), 2U);
  EXPECT_EQ(failures[0].message, "Requested input device not found");
  EXPECT_EQ(failures[1].message, "Requested input device is unavailable");
  EXPECT_EQ(failures[1].metadata.at("deviceID"), logged("deviceID", "4"));
}

TEST_F(InputSelectionFixture, NoChoiceIsTakenDuringACapture) {
  struct Case {
    State state;
    app::RecordingMode mode;
  };
  for (const auto& c : {Case{State::recording, app::RecordingMode::none},
                        Case{State::transcribing, app::RecordingMode::none},
                        Case{State::ready, app::RecordingMode::ptt}}) {
    CaptureSessionTestKit::setState(state->captureSession(), c.state);
    CaptureSessionTestKit::setRecordingMode(state->captureSession(), c.mode);
    state->audioInput().selectNamedInputForSession(kDeskMic.id);
    state->audioInput().selectSystemDefaultInputForSession();
    EXPECT_EQ(state->audioInput().microphoneSelection, MicrophoneSelectionOption::automatic());
    EXPECT_TRUE(state->audioControlPlane().routeSnapshot());
  }
  EXPECT_TRUE(kit.records("audio.input.manual.selected").empty());
}

TEST_F(InputSelectionFixture, WithoutADefaultInputTheSelectionNamesItUnknown) {
  kit.devices->setDevices({kLaptopMic, kDeskMic}, std::nullopt);
  state->audioInput().selectNamedInputForSession(kDeskMic.id);
  const auto selected = kit.records("audio.input.manual.selected");
  ASSERT_EQ(selected.size(), 1U);
  EXPECT_EQ(selected[0].metadata.at("systemDefaultDeviceID"), logged("systemDefaultDeviceID", "unknown"));
}

}  // namespace
}  // namespace tavrin::app
