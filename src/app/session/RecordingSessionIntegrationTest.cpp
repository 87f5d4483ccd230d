// The recording session on the private PulseAudio daemon: the real recorder on the pipe
// microphone, fed at the real-time rate while the virtual clock follows along.
#include <gtest/gtest.h>

#include <thread>

#include "app/SoundServerTestKit.h"
#include "app/session/SessionFakes.h"
#include "audio/RecordingBackup.h"
#include "platform/pulse/PulseAudioInputDeviceManager.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseTestServer.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;

class RecordingSessionSoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::pulse::privateSoundServerRunning()) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on a private PulseAudio daemon";
      GTEST_SKIP() << "needs the private PulseAudio daemon of scripts/with-pulse";
    }
    kit.useLogOnVirtualClock(false);
    testing::useSoundServer(kit, platform::pulse::PulseConnection::start("Tavrin"));
    state = kit.make();
    ASSERT_TRUE(platform::pulse::eventually([&] {
      return state->audioInputDeviceManager().microphoneAuthorization() ==
             audio::MicrophoneAuthorization::authorized;
    }));
    state->sessionNeighbours = neighbours;
    state->state = AppState::State::ready;
  }
  void TearDown() override {
    state.reset();
    kit.main.advance(10s);
  }

  // `span` of speech-level audio written at the real-time rate (50 ms of 48 kHz stereo per
  // 50 ms), the virtual clock moving with it.
  void feed(std::chrono::milliseconds span) {
    const std::vector<float> chunk(2400 * 2, 0.1F);
    for (std::chrono::milliseconds fed{}; fed < span; fed += 50ms) {
      platform::pulse::feedTestMicrophone(chunk);
      std::this_thread::sleep_for(50ms);
      kit.main.advance(50ms);
    }
  }
  bool logged(std::string_view code) { return !kit.records(code).empty(); }

  testing::AppStateKit kit{"session-sound-server"};
  std::shared_ptr<testing::RecordingNeighbours> neighbours = std::make_shared<testing::RecordingNeighbours>();
  std::shared_ptr<AppState> state;
};

TEST_F(RecordingSessionSoundServerTest, ATwoSecondDictationIsArmedStoppedAndHandedOnWithItsBackup) {
  state->requestRecording(AppState::RecordingMode::toggle, false, false);
  feed(2000ms);
  ASSERT_EQ(state->recordingStartupState, AppState::RecordingStartupState::active);
  state->stopRecordingAndTranscribe(std::nullopt);
  kit.main.runUntilIdle();
  ASSERT_EQ(neighbours->handOffs.size(), 1U);
  const double seconds = static_cast<double>(neighbours->handOffs[0].samples.size()) / 16000.0;
  EXPECT_GT(seconds, 1.2);
  EXPECT_LT(seconds, 2.3);
  EXPECT_TRUE(logged("recording.armed"));
  EXPECT_TRUE(logged("transcription.start"));
  const auto folder = kit.environment->directories().recordingBackupDirectory();
  ASSERT_TRUE(neighbours->handOffs[0].backupID);
  const auto samples = audio::RecordingBackup::loadSamples(*neighbours->handOffs[0].backupID, folder);
  EXPECT_EQ(samples.size(), neighbours->handOffs[0].samples.size());
}

TEST_F(RecordingSessionSoundServerTest, EscapeCancelsARunningRecording) {
  state->requestRecording(AppState::RecordingMode::toggle, false, false);
  feed(600ms);
  ASSERT_EQ(state->recordingStartupState, AppState::RecordingStartupState::active);
  state->dismissPillErrorOrCancel();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->state.get(), AppState::State::ready);
  EXPECT_TRUE(logged("recording.cancelled"));
  EXPECT_TRUE(neighbours->handOffs.empty());
}

}  // namespace
}  // namespace tavrin::app
