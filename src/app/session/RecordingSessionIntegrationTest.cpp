// The recording session on the private PulseAudio daemon: the real recorder on the pipe
// microphone, fed at the real-time rate while the virtual clock follows along; and the same
// road from the desktop's key listener, the dictate key held through XTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/SoundServerTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/SessionFakes.h"
#include "app/session/ShortcutPress.h"
#include "app/shortcuts/Shortcuts.h"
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
    testing::makeOnPrivateSoundServer(kit, state);
    if (IsSkipped() || HasFatalFailure()) return;
    state->setSessionNeighbours(neighbours);
    CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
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
  // The virtual clock runs ahead of the real one (50 ms per 5 ms) until `condition` holds: for
  // spans in which the microphone gets nothing, so only the daemon's own work needs real time.
  bool runAheadUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    for (std::chrono::milliseconds ran{}; ran < limit && !condition(); ran += 50ms) {
      std::this_thread::sleep_for(5ms);
      kit.main.advance(50ms);
    }
    return condition();
  }
  // The feed stops with the pipe held open: the daemon then delivers nothing, and the tap's
  // callbacks stop for real. Waits until the stall ended the capture and restarted it.
  void stallUntilTheRestart() {
    std::this_thread::sleep_for(300ms);  // what was written reaches the recorder
    ASSERT_TRUE(runAheadUntil([&] { return logged("recording.recovery.attempt"); }, 5000ms));
    EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
    EXPECT_FALSE(state->pillPresenter().pillErrorState().get());
    ASSERT_TRUE(runAheadUntil([&] { return state->captureSession().state().get() == app::State::recording; },
                              1000ms));
  }
  std::vector<std::pair<std::string, audio::RecordingBackup::Metadata>> pendingBackups() {
    return audio::RecordingBackup::loadPendingRecordings(backupFolder());
  }
  std::filesystem::path backupFolder() { return kit.environment->directories().recordingBackupDirectory(); }
  bool logged(std::string_view code) { return !kit.records(code).empty(); }

  testing::AppStateKit kit{"session-sound-server"};
  std::shared_ptr<testing::RecordingNeighbours> neighbours = std::make_shared<testing::RecordingNeighbours>();
  std::shared_ptr<AppState> state;
};

TEST_F(RecordingSessionSoundServerTest, ATwoSecondDictationIsArmedStoppedAndHandedOnWithItsBackup) {
  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  feed(2000ms);
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  state->captureSession().stopRecordingAndTranscribe(std::nullopt);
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
  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  feed(600ms);
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  state->shortcutPress().dismissPillErrorOrCancel();
  kit.main.runUntilIdle();
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  EXPECT_TRUE(logged("recording.cancelled"));
  EXPECT_TRUE(neighbours->handOffs.empty());
}

// A stall of the real microphone restarts the recording once, and the restarted recording
// hands on what was said before the stall followed by what came after, as one dictation.
TEST_F(RecordingSessionSoundServerTest, AMicrophoneThatStallsOnceIsRestartedAndKeepsWhatCameBefore) {
  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  feed(2000ms);
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  stallUntilTheRestart();
  EXPECT_EQ(kit.records("recording.recovery.attempt")[0].metadata.at("retryMode"), "toggle");
  EXPECT_EQ(kit.records("recording.recovery.attempt")[0].metadata.at("diagnostic"),
            "Tap callback stalled for >3s");
  const auto interim = pendingBackups();
  ASSERT_EQ(interim.size(), 1U);
  const auto before = audio::RecordingBackup::loadSamples(interim[0].first, backupFolder());
  EXPECT_GT(static_cast<double>(before.size()) / 16000.0, 1.2);

  feed(2000ms);
  EXPECT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  EXPECT_EQ(state->captureSession().recordingMode(), app::RecordingMode::toggle);
  EXPECT_EQ(kit.records("recording.armed").size(), 2U);
  EXPECT_TRUE(logged("recording.recovery.success"));
  EXPECT_EQ(state->captureSession().monitor().consecutiveTapStalls, 0);
  state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  kit.main.runUntilIdle();
  ASSERT_EQ(neighbours->handOffs.size(), 1U);
  const auto& handedOn = neighbours->handOffs[0].samples;
  const double seconds = static_cast<double>(handedOn.size()) / 16000.0;
  EXPECT_GT(seconds, static_cast<double>(before.size()) / 16000.0 + 1.2);
  EXPECT_LT(seconds, 4.6);
  ASSERT_GE(handedOn.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), handedOn.begin()));
  // One backup of the whole dictation replaced the interim one.
  const auto pending = pendingBackups();
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].first, neighbours->handOffs[0].backupID);
  EXPECT_FALSE(logged("recording.aborted"));
  EXPECT_FALSE(state->pillPresenter().pillErrorState().get());
}

// When the microphone stays silent the restarted capture never arms: it ends with the card,
// and the audio said before the stall stays on disk for the recovery at the next launch.
TEST_F(RecordingSessionSoundServerTest, AMicrophoneThatStaysStalledEndsWithTheCardAndKeepsTheBackup) {
  state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  feed(2000ms);
  ASSERT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  stallUntilTheRestart();
  ASSERT_TRUE(
      runAheadUntil([&] { return state->pillPresenter().pillErrorState().get().has_value(); }, 6000ms));
  const auto card = state->pillPresenter().pillErrorState().get();
  EXPECT_EQ(card->kind, PillErrorState::Kind::audioNoSamples);
  EXPECT_EQ(card->title, "Microphone didn’t send audio");
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  EXPECT_EQ(state->captureSession().recordingMode(), app::RecordingMode::none);
  EXPECT_EQ(state->captureSession().recordingStartupState(), app::RecordingStartupState::inactive);
  EXPECT_TRUE(logged("recording.aborted"));
  EXPECT_TRUE(neighbours->handOffs.empty());
  const auto pending = pendingBackups();
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_GT(
      static_cast<double>(audio::RecordingBackup::loadSamples(pending[0].first, backupFolder()).size()) /
          16000.0,
      1.2);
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
    state->shortcuts().installHotkeyHandlers();
    ASSERT_TRUE(
        state->shortcuts().hotkeyManager().startListening(state->shortcuts().validateShortcutBindings()));
  }
  void TearDown() override {
    if (state) state->shortcuts().hotkeyManager().stopListening();
    RecordingSessionSoundServerTest::TearDown();
  }
  static void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
  }
  bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
    return runMainUntil(kit, condition, limit);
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
  ASSERT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::recording; }));
  EXPECT_EQ(state->captureSession().recordingMode(), app::RecordingMode::ptt);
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
  ASSERT_TRUE(waitUntil([&] { return state->captureSession().state().get() == app::State::recording; }));
  feed(600ms);
  xdotool("key Escape");
  EXPECT_TRUE(waitUntil([&] { return logged("recording.cancelled"); }));
  xdotool("keyup Super_R");
  kit.main.advance(200ms);
  EXPECT_EQ(state->captureSession().state().get(), app::State::ready);
  EXPECT_TRUE(neighbours->handOffs.empty());
}

}  // namespace
}  // namespace tavrin::app
