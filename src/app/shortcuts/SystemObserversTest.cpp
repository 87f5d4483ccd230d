#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/events/RuntimeEvents.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/shortcuts/Shortcuts.h"

namespace tavrin::app {
namespace {

using audio::AudioInputDeviceInfo;
using State = app::State;
using testing::AppStateKit;

const AudioInputDeviceInfo kBuiltInMic{1, "alsa_input.builtin", "Built-in Microphone", true, false, true};
const AudioInputDeviceInfo kUsbMic{3, "alsa_input.usb", "USB Microphone", false, false, true};

struct SystemObserversFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    kit.devices->setDevices({kBuiltInMic}, kBuiltInMic.id);
    state = kit.make();
    state->shortcuts().startHotkeyListener();
    ASSERT_TRUE(state->shortcuts().hotkeyActive());
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(SystemObserversFixture, ObserversAreInstalledOnceAndEndWithTheAppState) {
  state->runtimeEvents().installSystemObservers();
  state->runtimeEvents().installSystemObservers();
  EXPECT_EQ(kit.power->subscriptions, 4);
  state.reset();
  kit.power->didWake();
  kit.power->willSleep();
  kit.main.runUntilIdle();
  EXPECT_TRUE(kit.records("audio.wake.detected").empty());
  EXPECT_TRUE(kit.records("audio.sleep.detected").empty());
}

TEST_F(SystemObserversFixture, AWakeReinstallsAMissingListenerAndResetsTheAudio) {
  state->runtimeEvents().installSystemObservers();
  CaptureSessionTestKit::setState(state->captureSession(), State::ready);
  kit.taps.last->die();
  const int attempts = kit.taps.attempts;
  kit.power->didWake();
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.records("audio.wake.detected").size(), 1U);
  EXPECT_EQ(kit.taps.attempts, attempts + 1);
  EXPECT_TRUE(state->shortcuts().hotkeyActive());

  kit.taps.last->die();
  kit.taps.failWith = "no display";
  kit.power->didWake();
  kit.main.runUntilIdle();
  EXPECT_FALSE(state->shortcuts().hotkeyActive());
  EXPECT_EQ(kit.records("hotkey.tap.start_failed").size(), 1U);
}

TEST_F(SystemObserversFixture, TheSystemSleepsOnlyAfterTheSleepWasHandled) {
  state->runtimeEvents().installSystemObservers();
  kit.power->willSleep();
  EXPECT_EQ(kit.power->sleepsReleased, 0);
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.power->sleepsReleased, 1);
  EXPECT_EQ(kit.records("audio.sleep.detected").size(), 1U);
}

TEST_F(SystemObserversFixture, DisplayWakeAndUnlockLogHowTheListenerWasRecovered) {
  state->runtimeEvents().installSystemObservers();
  kit.taps.last->setEnabled(false);
  kit.power->screensDidWake();
  kit.power->screenUnlocked();
  kit.main.runUntilIdle();
  const auto displayWake = kit.records("hotkey.display_wake");
  const auto unlock = kit.records("hotkey.screen_unlock");
  ASSERT_EQ(displayWake.size(), 1U);
  ASSERT_EQ(unlock.size(), 1U);
  EXPECT_EQ(displayWake[0].metadata.at("tapRecovery"), "reEnabled");
  EXPECT_EQ(unlock[0].metadata.at("tapRecovery"), "alreadyEnabled");
}

TEST_F(SystemObserversFixture, TheHeartbeatActsOnlyWhenReadyAndKeepsAskingForAResetWithoutInput) {
  state->runtimeEvents().startReadinessHeartbeat();
  CaptureSessionTestKit::setState(state->captureSession(), State::recording);
  CaptureSessionTestKit::setRecordingMode(state->captureSession(), app::RecordingMode::toggle);
  kit.devices->setDevices({}, std::nullopt);
  kit.main.advance(std::chrono::seconds(60));
  EXPECT_FALSE(state->audioInput().audioNeedsReset);
  EXPECT_EQ(state->audioInput().activeInputDeviceUID.get(), "unknown");  // not refreshed: nothing ran

  CaptureSessionTestKit::setRecordingMode(state->captureSession(), app::RecordingMode::none);
  for (int tick = 0; tick < 2; ++tick) {
    CaptureSessionTestKit::setState(state->captureSession(), State::ready);
    state->audioInput().audioNeedsReset = false;
    kit.main.advance(std::chrono::seconds(60));
    EXPECT_TRUE(state->audioInput().audioNeedsReset);
  }
  EXPECT_EQ(kit.records("audio.heartbeat.stale_input").size(), 2U);
  EXPECT_TRUE(kit.records("hotkey.heartbeat.tap_recovered").empty());
}

TEST_F(SystemObserversFixture, TheHeartbeatReinstallsAMissingListener) {
  state->runtimeEvents().startReadinessHeartbeat();
  CaptureSessionTestKit::setState(state->captureSession(), State::ready);
  kit.taps.last->die();
  kit.main.advance(std::chrono::seconds(60));
  EXPECT_EQ(kit.records("hotkey.heartbeat.tap_reinstalled").size(), 1U);
}

TEST_F(SystemObserversFixture, TheDeviceListenerTellsDefaultAndListChangesFromOtherReports) {
  state->audioInput().installAudioDeviceListeners();
  state->audioInput().installAudioDeviceListeners();
  // A report that changes no device (a volume change) is dropped.
  kit.devices->setDevices({kBuiltInMic}, kBuiltInMic.id);
  kit.main.runUntilIdle();
  EXPECT_TRUE(kit.records("audio.device.list_changed").empty());
  EXPECT_TRUE(kit.records("audio.device.default_input_changed").empty());

  kit.devices->setDevices({kBuiltInMic, kUsbMic}, kBuiltInMic.id);
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.records("audio.device.list_changed").size(), 1U);
  kit.devices->setDevices({kBuiltInMic, kUsbMic}, kUsbMic.id);
  kit.main.runUntilIdle();
  EXPECT_EQ(kit.records("audio.device.default_input_changed").size(), 1U);
  EXPECT_EQ(kit.records("audio.device.list_changed").size(), 1U);
}

}  // namespace
}  // namespace tavrin::app
