// The recording session on the private PulseAudio daemon: the real recorder on the pipe
// microphone, fed at the real-time rate while the virtual clock follows along; and the same
// road from the desktop's key listener, the dictate key held through XTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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

// The same daemon with the desktop's own key listener: right Super held through XTest.
class RecordingSessionDesktopTest : public RecordingSessionSoundServerTest {
 protected:
  void SetUp() override {
    const char* missing = std::getenv("DISPLAY") == nullptr
                              ? "no X display (run through scripts/with-desktop)"
                          : std::system("command -v xdotool >/dev/null") != 0 ? "xdotool is not installed"
                                                                              : nullptr;
    if (missing != nullptr) {
      if (std::getenv("CI") != nullptr)
        FAIL() << "CI must run these tests on a desktop with xdotool: " << missing;
      GTEST_SKIP() << missing;
    }
    kit.services.hotkeyTapFactory = {};
    RecordingSessionSoundServerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    state->installHotkeyHandlers();
    ASSERT_TRUE(state->hotkeyManager().startListening(state->validateShortcutBindings()));
  }
  void TearDown() override {
    if (state) state->hotkeyManager().stopListening();
    RecordingSessionSoundServerTest::TearDown();
  }
  static void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
  }
  // Lets the listener's thread post to the virtual main loop until `condition` holds.
  bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
    for (std::chrono::milliseconds waited{}; waited < limit; waited += 10ms) {
      kit.main.runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(10ms);
      kit.main.advance(10ms);
    }
    return condition();
  }
  std::size_t logIndex(std::string_view code) {
    const auto entries =
        kit.environment->diagnosticLog().recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries);
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].eventCode == code) return i;
    return entries.size();
  }
};

TEST_F(RecordingSessionDesktopTest, HoldingTheDictateKeyRecordsUntilItsReleaseAndHandsOn) {
  xdotool("keydown Super_R");
  ASSERT_TRUE(waitUntil([&] { return state->state.get() == AppState::State::recording; }));
  EXPECT_EQ(state->recordingMode, AppState::RecordingMode::ptt);
  feed(2000ms);
  xdotool("keyup Super_R");
  ASSERT_TRUE(waitUntil([&] { return neighbours->handOffs.size() == 1; }));
  const double seconds = static_cast<double>(neighbours->handOffs[0].samples.size()) / 16000.0;
  EXPECT_GT(seconds, 1.2);
  EXPECT_LT(seconds, 2.6);
  EXPECT_LT(logIndex("recording.armed"), logIndex("transcription.start"));
  ASSERT_TRUE(neighbours->handOffs[0].backupID);
  const auto folder = kit.environment->directories().recordingBackupDirectory();
  EXPECT_EQ(audio::RecordingBackup::loadSamples(*neighbours->handOffs[0].backupID, folder).size(),
            neighbours->handOffs[0].samples.size());
}

TEST_F(RecordingSessionDesktopTest, EscapeWhileHoldingCancels) {
  xdotool("keydown Super_R");
  ASSERT_TRUE(waitUntil([&] { return state->state.get() == AppState::State::recording; }));
  feed(600ms);
  xdotool("key Escape");
  EXPECT_TRUE(waitUntil([&] { return logged("recording.cancelled"); }));
  xdotool("keyup Super_R");
  kit.main.advance(200ms);
  EXPECT_EQ(state->state.get(), AppState::State::ready);
  EXPECT_TRUE(neighbours->handOffs.empty());
}

}  // namespace
}  // namespace tavrin::app
