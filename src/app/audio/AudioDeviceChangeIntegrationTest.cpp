// Device changes on the private PulseAudio daemon during a recording: a second pipe microphone
// is loaded, recorded from, and unplugged or passed over as the default. The daemon's own
// events reach the app state's device listener; the 0.5 s debounce runs on the virtual clock,
// which follows the real time the microphone is fed at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/AppStateTestKit.h"
#include "app/SoundServerTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/audio/FinishingPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Permissions.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseTestServer.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;

std::size_t completedAudioResets(const AppState& state) {
  const auto entries = state.diagnosticLog().recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries);
  return static_cast<std::size_t>(std::ranges::count(entries, std::string("audio.reset.completed"),
                                                     &foundation::DiagnosticLog::Entry::eventCode));
}

class AudioDeviceChangeSoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeOnPrivateSoundServer(kit, state);
    if (IsSkipped() || HasFatalFailure()) return;
    pipeline->onHandOff = [this](AppState& app) { completedResetsAtHandOff = completedAudioResets(app); };
    state->setSessionNeighbours(pipeline);
    // Ready the way a launch gets there, so a readiness refresh after a reset keeps it.
    state->permissions().checkMicrophonePermission(false);
    state->shortcuts().startHotkeyListener();
    ASSERT_EQ(state->captureSession().state().get(), app::State::ready);
    state->audioInput().installAudioDeviceListeners();
    second = std::make_unique<platform::pulse::PipeSource>("tavrin_second_microphone");
    ASSERT_TRUE(untilTheAppSees([&] { return secondDevice().has_value(); }));
  }
  void TearDown() override {
    second.reset();
    platform::pulse::pactl("set-default-source tavrin_test_microphone");
    state.reset();
    kit.main.advance(10s);
  }

  // Runs the app's main tasks and its debounce on the virtual clock until `condition` holds.
  template <class F>
  bool untilTheAppSees(F condition) {
    return platform::pulse::eventually([&] {
      kit.main.advance(100ms);
      return condition();
    });
  }
  std::optional<audio::AudioInputDeviceInfo> secondDevice() {
    for (const auto& device : state->audioInput().availableInputDevices.get())
      if (device.uid == second->name()) return device;
    return std::nullopt;
  }
  // `span` of speech-level audio into the second microphone at the real-time rate (what it
  // takes while nothing records from it is dropped).
  void feedSecond(std::chrono::milliseconds span) {
    const std::vector<float> chunk(2400 * 2, 0.1F);
    for (std::chrono::milliseconds fed{}; fed < span; fed += 50ms) {
      second->feed(chunk);
      std::this_thread::sleep_for(50ms);
      kit.main.advance(50ms);
    }
  }
  bool logged(std::string_view code) { return !kit.records(code).empty(); }
  // The second microphone becomes the default, and the route has been quiet long enough for a
  // capture to start at once.
  void makeSecondTheDefault() {
    platform::pulse::pactl("set-default-source " + second->name());
    ASSERT_TRUE(
        untilTheAppSees([&] { return state->audioInput().activeInputDeviceUID.get() == second->name(); }));
    kit.main.advance(5s);
  }

  testing::AppStateKit kit{"device-change-sound-server"};
  std::shared_ptr<testing::FinishingPipeline> pipeline = std::make_shared<testing::FinishingPipeline>();
  std::size_t completedResetsAtHandOff = 0;
  std::shared_ptr<AppState> state;
  std::unique_ptr<platform::pulse::PipeSource> second;
};

TEST_F(AudioDeviceChangeSoundServerTest, UnpluggingTheMicrophoneMidRecordingSalvagesWhatItHeard) {
  makeSecondTheDefault();
  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  feedSecond(3000ms);
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);

  second->unload();
  ASSERT_TRUE(untilTheAppSees([&] { return logged("recording.cancelled.audio_lifecycle"); }));
  ASSERT_EQ(pipeline->handOffs.size(), 1U);
  const double seconds = static_cast<double>(pipeline->handOffs[0].samples.size()) / 16000.0;
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 3.3);
  EXPECT_TRUE(pipeline->handOffs[0].isRetry);
  // The reset completes once the pipeline has returned.
  EXPECT_TRUE(untilTheAppSees([&] { return completedAudioResets(*state) > completedResetsAtHandOff; }));
  // The list and the default follow the unplugging.
  EXPECT_TRUE(untilTheAppSees([&] { return !secondDevice(); }));
  EXPECT_TRUE(untilTheAppSees(
      [&] { return state->audioInput().activeInputDeviceUID.get() == "tavrin_test_microphone"; }));
  EXPECT_EQ(state->captureSession().recordingMode(), app::RecordingMode::none);
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
}

TEST_F(AudioDeviceChangeSoundServerTest, ARecordingOnAChosenMicrophoneKeepsItThroughAChangeOfTheDefault) {
  makeSecondTheDefault();
  state->audioInput().selectNamedInputForSession(secondDevice()->id);
  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  feedSecond(1000ms);
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);

  platform::pulse::pactl("set-default-source tavrin_test_microphone");
  ASSERT_TRUE(untilTheAppSees(
      [&] { return state->audioInput().activeInputDeviceUID.get() == "tavrin_test_microphone"; }));
  feedSecond(1000ms);
  EXPECT_EQ(state->captureSession().state().get(), app::State::recording);
  EXPECT_FALSE(logged("recording.cancelled.audio_lifecycle"));
  state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  kit.main.runUntilIdle();
  ASSERT_EQ(pipeline->handOffs.size(), 1U);
  const double seconds = static_cast<double>(pipeline->handOffs[0].samples.size()) / 16000.0;
  EXPECT_GT(seconds, 1.4);
  EXPECT_LT(seconds, 2.3);
}

// A sound server that starts after the app: the listener installed at launch finds it, and a
// device change on it afterwards reaches the app state.
TEST(AudioDeviceChangeLateSoundServerTest, ADeviceChangeOnASoundServerStartedAfterTheAppIsHeard) {
  if (!platform::pulse::privateSoundServerRunning()) {
    if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests where PulseAudio is installed";
    GTEST_SKIP() << "needs PulseAudio (scripts/with-pulse)";
  }
  const platform::pulse::OwnFolder folder;
  const std::string address = "unix:" + (folder.path / "runtime" / "native").string();
  testing::AppStateKit kit{"late-sound-server"};
  kit.useLogOnVirtualClock(false);
  auto connection = platform::pulse::PulseConnection::start("Tavrin", address);
  testing::useSoundServer(kit, connection);
  auto state = kit.make();
  state->audioInput().installAudioDeviceListeners();
  EXPECT_EQ(kit.records("audio.device_listener.device_list_failed").size(), 1U);

  platform::pulse::OwnDaemon daemon(folder.path);
  ASSERT_TRUE(platform::pulse::eventually([&] { return connection->isConnected(); }));
  testing::runMainUntil(
      kit, [] { return false; }, 200ms);
  const auto changesBefore = kit.records("audio.device.list_changed").size();
  platform::pulse::pactl("-s " + address + " load-module module-null-source source_name=late_microphone");
  EXPECT_TRUE(testing::runMainUntil(
      kit, [&] { return kit.records("audio.device.list_changed").size() > changesBefore; }, 10s));
  EXPECT_TRUE(testing::runMainUntil(
      kit,
      [&] {
        return std::ranges::any_of(state->audioInput().availableInputDevices.get(),
                                   [](const auto& device) { return device.uid == "late_microphone"; });
      },
      10s));
  state.reset();
  kit.main.advance(10s);
}

}  // namespace
}  // namespace tavrin::app
