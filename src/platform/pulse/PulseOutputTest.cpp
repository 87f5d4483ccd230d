// System output muting against a private PulseAudio daemon (scripts/with-pulse): pactl is the
// independent reader of mute and volume, pacat keeps the null sink playing, and a second
// process killed right after muting is repaired by the next one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>

#include "audio/SoundCues.h"
#include "audio/SystemAudioMuter.h"
#include "foundation/FileUserDefaults.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseSoundCues.h"
#include "platform/pulse/PulseSystemAudioOutputController.h"
#include "platform/pulse/PulseTestServer.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::platform::pulse {
namespace {

using namespace std::chrono_literals;
using Result = audio::SystemAudioMutingResult;

constexpr const char* kSink = "tavrin_test_output";
constexpr const char* kSettingsVariable = "TAVRIN_MUTE_AND_DIE_SETTINGS";

bool sinkMuted(const std::string& sink = kSink) {
  return pactl("get-sink-mute " + sink).find("yes") != std::string::npos;
}

bool sinkRunning(const std::string& sink) {
  const std::string sinks = pactl("list short sinks");
  const auto line = sinks.find(sink + "\t");
  return line != std::string::npos && sinks.find("RUNNING", line) < sinks.find('\n', line);
}

// Something playing on a sink, as the muter expects while the user dictates.
class Playback {
 public:
  explicit Playback(const std::string& sink = kSink)
      : process_({"pacat", "--playback", "--device=" + sink, "/dev/zero"}) {
    EXPECT_TRUE(eventually([&] { return sinkRunning(sink); })) << "pacat did not start playing";
  }

 private:
  ChildProcess process_;
};

foundation::Uuid session(std::uint8_t n) {
  return foundation::Uuid({n, 1, 2, 3, 4, 5, 0x40, 7, 0x80, 9, 1, 2, 3, 4, 5, 6});
}

class PulseOutputTest : public PulseServerTest {
 protected:
  void SetUp() override {
    PulseServerTest::SetUp();
    if (!connection) return;
    pactl(std::string("set-sink-mute ") + kSink + " 0");
  }

  runtime::VirtualExecutor main;
};

TEST_F(PulseOutputTest, MuteIsSeenByPactlAndUndoneByRestore) {
  PulseSystemAudioOutputController controller(connection);
  foundation::InMemoryUserDefaults defaults;
  audio::SystemAudioMuter muter(defaults, controller, main);
  EXPECT_EQ(muter.muteDefaultOutput(session(1)), Result::skipped("no_active_playback", "Test_Output"));

  Playback playback;
  EXPECT_EQ(muter.muteDefaultOutput(session(1)), Result::muted("Test_Output", "mute"));
  EXPECT_TRUE(sinkMuted());
  EXPECT_EQ(muter.restore(session(1)), Result::restored("Test_Output", 1));
  EXPECT_FALSE(sinkMuted());
}

TEST_F(PulseOutputTest, TheUsersOwnUnmuteIsKept) {
  PulseSystemAudioOutputController controller(connection);
  foundation::InMemoryUserDefaults defaults;
  audio::SystemAudioMuter muter(defaults, controller, main);
  Playback playback;
  muter.muteDefaultOutput(session(1));
  pactl(std::string("set-sink-mute ") + kSink + " 0");
  EXPECT_EQ(muter.restore(session(1)), Result::skipped("output_changed_after_muting", "Test_Output"));
  EXPECT_FALSE(sinkMuted());
}

TEST_F(PulseOutputTest, ChannelVolumesAreWrittenOneByOne) {
  PulseSystemAudioOutputController controller(connection);
  const auto sink = controller.defaultOutputDevice();
  EXPECT_EQ(controller.outputChannels(sink.id), (std::vector<std::uint32_t>{1, 2}));
  const audio::SystemAudioControlAddress left{audio::SystemAudioControlAddress::kVolumeSelector,
                                              audio::SystemAudioControlAddress::kOutputScope, 1};
  controller.setFloat32Value(sink.id, left, 0.5F);
  EXPECT_NE(pactl(std::string("get-sink-volume ") + kSink).find("front-left: 32768 /"), std::string::npos);
  EXPECT_NE(pactl(std::string("get-sink-volume ") + kSink).find("front-right: 65536 /"), std::string::npos);
  EXPECT_FLOAT_EQ(controller.float32Value(sink.id, left), 0.5F);
  controller.setFloat32Value(sink.id, left, 1.0F);
}

// The death statement runs in a fresh run of the test in a process of its own: it mutes with its
// journal in `settings`, then dies without restoring.
TEST_F(PulseOutputTest, KilledRightAfterMutingIsRepairedByTheNextProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The dying process has a sandbox of its own: it is told this process's settings file, and
  // this process's playback serves both.
  const char* inherited = std::getenv(kSettingsVariable);
  const std::filesystem::path settings =
      inherited ? std::filesystem::path(inherited) : testsupport::processSandbox() / "mute-settings.json";
  std::optional<Playback> playback;
  if (!inherited) {
    std::filesystem::remove(settings);
    setenv(kSettingsVariable, settings.c_str(), 1);
    playback.emplace();
  }
  EXPECT_EXIT(
      {
        runtime::ThreadPool background(1);
        foundation::FileUserDefaults defaults(settings, background);
        PulseSystemAudioOutputController controller(connection);
        audio::SystemAudioMuter muter(defaults, controller, main);
        if (muter.muteDefaultOutput(session(1)).kind == Result::Kind::muted) ::kill(::getpid(), SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");
  unsetenv(kSettingsVariable);
  EXPECT_TRUE(sinkMuted());

  runtime::ThreadPool background(1);
  foundation::FileUserDefaults defaults(settings, background);
  PulseSystemAudioOutputController controller(connection);
  audio::SystemAudioMuter muter(defaults, controller, main);
  EXPECT_EQ(muter.recoverInterruptedMute(), Result::restored("Test_Output", 1));
  EXPECT_FALSE(sinkMuted());
}

TEST_F(PulseOutputTest, AMuteOfARemovedSinkIsSettledWhenItComesBack) {
  const std::string load = "load-module module-null-sink sink_name=tavrin_headset";
  std::string module = pactl(load);
  ASSERT_FALSE(module.empty());
  pactl("set-default-sink tavrin_headset");
  PulseSystemAudioOutputController controller(connection);
  foundation::InMemoryUserDefaults defaults;
  audio::SystemAudioMuter muter(defaults, controller, main);
  {
    Playback playback("tavrin_headset");
    ASSERT_EQ(muter.muteDefaultOutput(session(2)).kind, Result::Kind::muted);
  }
  pactl("unload-module " + module);
  EXPECT_EQ(muter.restore(session(2)).reason, "original_output_unavailable");
  EXPECT_TRUE(defaults.contains(audio::SystemAudioMuter::kPendingRestoresKey));

  // The sink comes back still muted, as a device that kept its own mute state would.
  module = pactl(load);
  pactl("set-sink-mute tavrin_headset 1");
  ASSERT_TRUE(sinkMuted("tavrin_headset"));
  EXPECT_TRUE(eventually([&] {
    main.runUntilIdle();
    return !defaults.contains(audio::SystemAudioMuter::kPendingRestoresKey);
  }));
  EXPECT_FALSE(sinkMuted("tavrin_headset"));
  pactl("unload-module " + module);
  pactl(std::string("set-default-sink ") + kSink);
}

TEST_F(PulseOutputTest, TheStopCuePlaysOnTheOutputAndRestartsInsteadOfOverlapping) {
  PulseSoundCues loader(connection);
  foundation::InMemoryUserDefaults defaults;
  std::vector<std::string> outcomes;
  audio::SoundCues cues(loader, {audio::SoundCues::sourceTreeSounds()}, defaults,
                        [&](std::string_view, audio::LogLevel, std::string_view code, std::string_view,
                            const audio::LogMetadata& metadata) {
                          if (code == "sound.play.completed") outcomes.push_back(metadata.at("outcome"));
                        });
  cues.preloadSoundCues("stop");
  const auto cue = cues.cachedSoundCue("stop");
  ASSERT_TRUE(cue);
  cues.playSoundCue("stop", 0.3F);
  cues.playSoundCue("stop", 0.3F);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"started", "started"}));
  EXPECT_TRUE(cue->isPlaying());
  const std::string inputs = pactl("list short sink-inputs");
  EXPECT_EQ(std::count(inputs.begin(), inputs.end(), '\n'), 1) << inputs;
  EXPECT_TRUE(eventually([&] { return !cue->isPlaying(); }));
}

}  // namespace
}  // namespace tavrin::platform::pulse
