#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "audio/SystemAudioMuter.h"
#include "runtime/Spawn.h"

namespace tavrin::app {
namespace {

using audio::AudioInputDeviceInfo;
using audio::SystemAudioMutingResult;
using testing::AppStateKit;
using Metadata = foundation::DiagnosticLog::Metadata;
using State = app::State;

const foundation::Uuid kAttempt = *foundation::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The length a redacted metadata value reports ("<redacted sha256=... length=N>"); 0 when not redacted.
std::size_t redactedLength(const std::string& value) {
  const auto at = value.rfind("length=");
  if (!value.starts_with("<redacted") || at == std::string::npos) return 0;
  return std::stoul(value.substr(at + 7));
}

struct AudioLifecycleFixture : ::testing::Test {
  void SetUp() override {
    kit.useLogOnVirtualClock();
    state = kit.make();
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(AudioLifecycleFixture, AnEventDuringATranscriptionIsDeferredAndOtherwiseResetsAtOnce) {
  struct Case {
    State state;
    bool deferred;
  };
  for (const auto& c :
       {Case{State::transcribing, true}, Case{State::ready, false}, Case{State::loading, false}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    AppStateKit caseKit;
    caseKit.useLogOnVirtualClock();
    auto s = caseKit.make();
    CaptureSessionTestKit::setState(s->captureSession(), c.state);
    s->captureSession().handleAudioLifecycleEvent(app::AudioResetReason::deviceListChanged);
    EXPECT_EQ(s->audioInput().audioNeedsReset, c.deferred);
    const auto deferrals = caseKit.records("audio.lifecycle.defer_reset");
    ASSERT_EQ(deferrals.size(), c.deferred ? 1U : 0U);
    if (!c.deferred) continue;
    EXPECT_EQ(deferrals[0].category, "audio");
    EXPECT_EQ(deferrals[0].message, "Audio lifecycle event deferred until transcription completes");
    EXPECT_EQ(deferrals[0].metadata, (Metadata{{"reason", "deviceListChanged"}}));
  }
}

TEST_F(AudioLifecycleFixture, AFailedInputReachesTheDecisionOnTheMainExecutor) {
  auto started =
      runtime::spawn(kit.main, state->recorder().startRecording(false, false, std::nullopt, false));
  kit.main.runUntilIdle();
  ASSERT_TRUE(started.isDone());
  CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
  // The input thread reports the failure; nothing runs until the main executor does.
  std::thread([&] { EXPECT_TRUE(kit.inputUnits->failLiveUnit("source removed")); }).join();
  EXPECT_FALSE(state->audioInput().audioNeedsReset);
  const auto deferrals = kit.records("audio.lifecycle.defer_reset");
  ASSERT_EQ(deferrals.size(), 1U);
  EXPECT_EQ(deferrals[0].metadata.at("reason"), "engineConfigChanged");
  EXPECT_TRUE(state->audioInput().audioNeedsReset);
}

TEST(AudioLifecycleTest, AFailureReportedAfterTheAppStateIsGoneIsDropped) {
  AppStateKit kit;
  auto state = kit.make();
  CaptureSessionTestKit::setState(state->captureSession(), State::transcribing);
  state->audioInput().handleEngineConfigurationChange();
  state.reset();
  kit.main.runUntilIdle();
  EXPECT_TRUE(kit.records("audio.lifecycle.defer_reset").empty());
}

TEST_F(AudioLifecycleFixture, MutingResultsAreLoggedByKind) {
  struct Case {
    std::string_view name;
    SystemAudioMutingResult result;
    std::optional<foundation::Uuid> attempt;
    std::string eventCode;  // empty: nothing logged
    foundation::DiagnosticLog::Level level;
    Metadata added;
  };
  using Level = foundation::DiagnosticLog::Level;
  const Case cases[] = {
      {"muted",
       SystemAudioMutingResult::muted("Speakers", "volume_zero"),
       kAttempt,
       "audio.output_muting.started",
       Level::info,
       {{"device", "Speakers"}, {"strategy", "volume_zero"}}},
      {"restored",
       SystemAudioMutingResult::restored("Speakers", 2),
       std::nullopt,
       "audio.output_muting.restored",
       Level::info,
       {{"device", "Speakers"}, {"restoredControlCount", "2"}}},
      {"skipped with a device",
       SystemAudioMutingResult::skipped("no_active_playback", "Speakers"),
       kAttempt,
       "audio.output_muting.skipped",
       Level::info,
       {{"skipReason", "no_active_playback"}, {"device", "Speakers"}}},
      {"skipped without a device",
       SystemAudioMutingResult::skipped("stale_session"),
       kAttempt,
       "audio.output_muting.skipped",
       Level::info,
       {{"skipReason", "stale_session"}}},
      {"failed",
       SystemAudioMutingResult::failed("recovery_journal_write_failed"),
       kAttempt,
       "audio.output_muting.failed",
       Level::warning,
       {{"failureReason", "recovery_journal_write_failed"}}},
      {"not active", SystemAudioMutingResult::skipped("not_active"), kAttempt, "", Level::info, {}},
      {"no recovery", SystemAudioMutingResult::skipped("no_recovery"), kAttempt, "", Level::info, {}},
      {"disabled", SystemAudioMutingResult::skipped("disabled"), kAttempt, "", Level::info, {}},
  };
  const std::string codes[] = {"audio.output_muting.started", "audio.output_muting.restored",
                               "audio.output_muting.skipped", "audio.output_muting.failed"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit caseKit;
    caseKit.useLogOnVirtualClock();
    auto s = caseKit.make();
    s->audioInput().logSystemOutputMutingResult(c.result, "end", "audio_reset", c.attempt);
    std::size_t total = 0;
    for (const auto& code : codes) total += caseKit.records(code).size();
    if (c.eventCode.empty()) {
      EXPECT_EQ(total, 0U);
      continue;
    }
    EXPECT_EQ(total, 1U);
    const auto entries = caseKit.records(c.eventCode);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].level, c.level);
    EXPECT_EQ(entries[0].category, "audio");
    auto metadata = entries[0].metadata;
    // The attempt is an identifier, so the log keeps only its redacted form.
    EXPECT_EQ(redactedLength(metadata.at("attemptId")), c.attempt ? 36U : 4U);
    metadata.erase("attemptId");
    Metadata expected{{"phase", "end"}, {"reason", "audio_reset"}};
    expected.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(metadata, expected);
  }
}

TEST_F(AudioLifecycleFixture, TheMutingSettingMutesOnlyDuringARecordingAndRestoresWhenSwitchedOff) {
  using Call = audio::FakeSystemAudioMuter::Call;
  kit.muter->calls.clear();
  state->setMuteOtherAudioWhileRecording(true);
  EXPECT_TRUE(kit.muter->calls.empty());

  CaptureSessionTestKit::setState(state->captureSession(), State::recording);
  CaptureSessionTestKit::setRecordingAttemptID(state->captureSession(), kAttempt);
  state->setMuteOtherAudioWhileRecording(false);
  state->setMuteOtherAudioWhileRecording(true);
  EXPECT_EQ(kit.muter->calls, (std::vector<Call>{{"restoreActive", std::nullopt}, {"mute", kAttempt}}));
  const auto started = kit.records("audio.output_muting.started");
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0].metadata.at("phase"), "begin");
  EXPECT_EQ(started[0].metadata.at("reason"), "setting_enabled");
  EXPECT_EQ(redactedLength(started[0].metadata.at("attemptId")), 36U);
  const auto restored = kit.records("audio.output_muting.restored");
  ASSERT_EQ(restored.size(), 1U);
  EXPECT_EQ(restored[0].metadata.at("reason"), "setting_disabled");

  // Switching off with nothing muted gives the quiet skip.
  kit.muter->restoreResult = SystemAudioMutingResult::skipped("not_active");
  state->setMuteOtherAudioWhileRecording(false);
  EXPECT_EQ(kit.muter->calls.back(), (Call{"restoreActive", std::nullopt}));
  EXPECT_TRUE(kit.records("audio.output_muting.skipped").empty());
}

// The muter over an output device: the stop of a recording restores the output and the end of
// the capture asks again as a safety net, which finds nothing muted and stays silent, and
// never undoes what the user changed on the output after the stop.
TEST(AudioLifecycleTest, TheCaptureEndAfterTheStopRestoresNothingTwice) {
  using Device = audio::FakeSystemAudioOutput::Device;
  struct Case {
    std::string_view name;
    void (*afterStop)(Device&);
    std::uint32_t muteAtEnd;
    float volumeAtEnd;
  };
  const Case cases[] = {
      {"nothing changes", [](Device&) {}, 0, 0.8F},
      {"the user mutes the output", [](Device& d) { d.mute = 1; }, 1, 0.8F},
      {"the user turns the volume down",
       [](Device& d) {
         d.channelVolumes = {0.1F, 0.1F};
       },
       0, 0.1F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit caseKit;
    caseKit.useLogOnVirtualClock(false);
    caseKit.output->addDevice({{10, "speakers", "Speakers"}, true, 0, {0.8F, 0.8F}});
    caseKit.output->setDefault("speakers");
    caseKit.services.systemAudioMuter =
        std::make_shared<audio::SystemAudioMuter>(caseKit.defaults(), *caseKit.output, caseKit.main);
    auto s = caseKit.make();
    s->setMuteOtherAudioWhileRecording(true);
    CaptureSessionTestKit::setRecordingAttemptID(s->captureSession(), kAttempt);
    s->audioInput().beginSystemOutputMuting(kAttempt, "recording_requested");
    auto& speakers = *caseKit.output->find("speakers");
    ASSERT_EQ(speakers.mute, 1U);

    s->audioInput().endSystemOutputMuting(kAttempt, "recording_stopped");
    c.afterStop(speakers);
    s->captureSession().resetCaptureState(false, true);

    EXPECT_EQ(speakers.mute, c.muteAtEnd);
    EXPECT_EQ(speakers.channelVolumes, (std::vector<std::optional<float>>{c.volumeAtEnd, c.volumeAtEnd}));
    const auto restored = caseKit.records("audio.output_muting.restored");
    ASSERT_EQ(restored.size(), 1U);
    EXPECT_EQ(restored[0].metadata.at("reason"), "recording_stopped");
    EXPECT_TRUE(caseKit.records("audio.output_muting.skipped").empty());
    EXPECT_TRUE(caseKit.records("audio.output_muting.failed").empty());
  }
}

TEST_F(AudioLifecycleFixture, InputChoiceTitles) {
  const AudioInputDeviceInfo builtIn{1, "alsa_input.pci", "Built-in Microphone", true, false, true};
  const AudioInputDeviceInfo headset{2, "bluez_input.headset", "Headset", false, true, true};
  const AudioInputDeviceInfo usb{3, "alsa_input.usb", "USB Microphone", false, false, true};
  auto unavailable = builtIn;
  unavailable.isAvailable = false;
  struct Case {
    std::string_view name;
    std::vector<AudioInputDeviceInfo> devices;
    std::optional<audio::AudioDeviceID> active;
    std::string activeName;
    std::string automatic;
    std::string systemDefault;
  };
  const Case cases[] = {
      {"no active device", {builtIn, headset}, std::nullopt, "Unknown", "Automatic", "System Default"},
      {"bluetooth with the built-in available",
       {headset, builtIn},
       2,
       "Headset",
       "Automatic (Built-in Microphone)",
       "System Default (Headset)"},
      {"bluetooth with the built-in unavailable",
       {unavailable, headset},
       2,
       "Headset",
       "Automatic (Headset)",
       "System Default (Headset)"},
      {"bluetooth without a built-in",
       {usb, headset},
       2,
       "Headset",
       "Automatic (Headset)",
       "System Default (Headset)"},
      {"wired",
       {builtIn, usb},
       3,
       "USB Microphone",
       "Automatic (USB Microphone)",
       "System Default (USB Microphone)"},
      {"active id not listed", {builtIn}, 9, "Gone", "Automatic", "System Default (Gone)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->audioInput().availableInputDevices = c.devices;
    state->audioInput().activeInputDeviceID = c.active;
    state->audioInput().activeInputDeviceName = c.activeName;
    EXPECT_EQ(state->audioInput().automaticInputTitle(), c.automatic);
    EXPECT_EQ(state->audioInput().systemDefaultInputTitle(), c.systemDefault);
  }
}

}  // namespace
}  // namespace tavrin::app
