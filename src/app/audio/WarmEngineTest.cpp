#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "runtime/Spawn.h"

namespace tavrin::app {
namespace {

using State = app::State;
using testing::AppStateKit;

struct WarmEngineFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    state = kit.make();
    auto started =
        runtime::spawn(kit.main, state->recorder().startRecording(true, false, std::nullopt, false));
    kit.main.runUntilIdle();
    ASSERT_TRUE(started.isDone());
    state->recorder().setMeterOnly(true);
    audio::AudioRouteSnapshot route;
    route.actualRouteDevice =
        audio::AudioInputDeviceInfo{1, "alsa_input.builtin", "Headset", false, true, true};
    route.topologyGeneration = 3;
    state->audioInput().rememberWarmEngineRoute(route);
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(WarmEngineFixture, TheIdleStopLeavesARecordingAloneAndOtherwiseEndsTheWarmUnit) {
  for (const auto current : {State::recording, State::transcribing}) {
    SCOPED_TRACE(static_cast<int>(current));
    CaptureSessionTestKit::setState(state->captureSession(), current);
    state->audioInput().stopPostCaptureWarmEngine();
    const bool stopped = current != State::recording;
    EXPECT_EQ(state->recorder().hasLiveUnit(), !stopped);
    EXPECT_EQ(state->audioInput().warmEngineRouteUID().has_value(), !stopped);
    EXPECT_EQ(state->audioInput().warmEngineRouteIsBluetooth(), !stopped);
    EXPECT_EQ(kit.records("audio.post_capture_warm.stopped").size(), stopped ? 1U : 0U);
  }
  EXPECT_FALSE(state->audioInput().warmEngineRouteGeneration());
}

TEST_F(WarmEngineFixture, ClearingTheRouteInvalidatesTheIdleTimer) {
  state->audioInput().armWarmEngineIdleTimer();
  ASSERT_TRUE(state->audioInput().hasWarmEngineIdleTimer());
  state->audioInput().clearWarmEngineRoute();
  kit.main.advance(std::chrono::seconds(6));
  EXPECT_TRUE(kit.records("audio.post_capture_warm.stopped").empty());
  EXPECT_TRUE(state->recorder().hasLiveUnit());
  EXPECT_FALSE(state->audioInput().hasWarmEngineIdleTimer());
  EXPECT_FALSE(state->audioInput().warmEngineRouteUID());
}

TEST(WarmEngineTest, TheManagedLocalIdleAgeRoundsHalvesAwayAndNeverGoesNegative) {
  AppStateKit kit;
  auto state = kit.make();
  const auto now = kit.main.clock().now();
  EXPECT_EQ(state->formatting().managedLocalIdleMilliseconds(now), "0");
  FormattingTestKit::setManagedLocalDaemonLastActivityAt(state->formatting(),
                                                         now - std::chrono::microseconds(62'500));
  EXPECT_EQ(state->formatting().managedLocalIdleMilliseconds(now), "63");
  FormattingTestKit::setManagedLocalDaemonLastActivityAt(state->formatting(), now + std::chrono::seconds(1));
  EXPECT_EQ(state->formatting().managedLocalIdleMilliseconds(now), "0");
}

}  // namespace
}  // namespace tavrin::app
