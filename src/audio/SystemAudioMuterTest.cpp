#include "audio/SystemAudioMuter.h"

#include <gtest/gtest.h>

#include "audio/FakeSystemAudioOutput.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::audio {
namespace {

using Result = SystemAudioMutingResult;
using Address = SystemAudioControlAddress;

// A store that loses every write, as a damaged settings database would.
class ForgetfulDefaults final : public foundation::UserDefaults {
  void didChange() override { replaceAll({}); }
};

// A store that keeps values in memory but cannot get them to disk (disk full, read-only folder).
class UnflushableDefaults final : public foundation::UserDefaults {
 public:
  bool flush() override { return false; }
};

foundation::Uuid session(std::uint8_t n) {
  return foundation::Uuid({n, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

class SystemAudioMuterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output.addDevice({{10, "speakers", "Speakers"}, true, 0, {0.8F, 0.8F}});
    output.setDefault("speakers");
  }
  FakeSystemAudioOutput::Device& speakers() { return *output.find("speakers"); }
  std::string journalText() {
    const auto data = defaults.data(SystemAudioMuter::kJournalKey);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }

  runtime::VirtualExecutor main;
  foundation::InMemoryUserDefaults defaults;
  FakeSystemAudioOutput output;
  SystemAudioMuter muter{defaults, output, main};
};

TEST_F(SystemAudioMuterTest, MutesTheMainElementAndJournalsItFirst) {
  EXPECT_EQ(muter.muteDefaultOutput(session(1)), Result::muted("Speakers", "mute"));
  EXPECT_EQ(speakers().mute, 1U);
  EXPECT_EQ(speakers().channelVolumes[0], 0.8F);
  const auto journal = foundation::Json::parse(journalText());
  EXPECT_EQ(journal["sessionID"], session(1).uuidString());
  ASSERT_EQ(journal["controls"].size(), 1U);
  const auto& control = journal["controls"][0];
  EXPECT_EQ(control["address"]["selector"], Address::kMuteSelector);
  EXPECT_EQ(control["address"]["scope"], Address::kOutputScope);
  EXPECT_EQ(control["address"]["element"], 0);
  EXPECT_EQ(control["kind"], "mute");
  EXPECT_EQ(control["previousValue"], 0);
  EXPECT_EQ(control["appliedValue"], 1);

  EXPECT_EQ(muter.muteDefaultOutput(session(1)), Result::skipped("already_active", "Speakers"));
  EXPECT_EQ(output.writeCount, 1);
  EXPECT_EQ(muter.restore(session(2)), Result::skipped("stale_session", "Speakers"));
  EXPECT_EQ(speakers().mute, 1U);
  EXPECT_EQ(muter.restore(session(1)), Result::restored("Speakers", 1));
  EXPECT_EQ(speakers().mute, 0U);
  EXPECT_TRUE(journalText().empty());
  EXPECT_EQ(muter.restore(session(1)), Result::skipped("not_active"));
}

TEST_F(SystemAudioMuterTest, ANewSessionRestoresTheOldMuteFirst) {
  muter.muteDefaultOutput(session(1));
  EXPECT_EQ(muter.muteDefaultOutput(session(2)), Result::muted("Speakers", "mute"));
  EXPECT_EQ(muter.activeSnapshot()->sessionID, session(2));
  EXPECT_EQ(muter.activeSnapshot()->controls[0].previousValue, 0);
}

TEST_F(SystemAudioMuterTest, StrategyAndSkipCases) {
  struct Case {
    std::string name;
    FakeSystemAudioOutput::Device device;
    Result expected;
  };
  const std::vector<Case> cases = {
      {"volumes only",
       {{20, "dac", "DAC"}, true, std::nullopt, {0.5F, 0.7F}},
       Result::muted("DAC", "volume_zero")},
      {"one channel without volume",
       {{20, "dac", "DAC"}, true, std::nullopt, {0.5F, std::nullopt}},
       Result::skipped("unsupported_output_controls", "DAC")},
      {"already silent",
       {{20, "dac", "DAC"}, true, std::nullopt, {0.00005F}},
       Result::skipped("already_silent", "DAC")},
      {"already muted", {{20, "dac", "DAC"}, true, 1, {}}, Result::skipped("already_silent", "DAC")},
      {"idle", {{20, "dac", "DAC"}, false, 0, {}}, Result::skipped("no_active_playback", "DAC")},
      {"running state unknown", {{20, "dac", "DAC"}, std::nullopt, 0, {}}, Result::muted("DAC", "mute")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    foundation::InMemoryUserDefaults store;
    FakeSystemAudioOutput fake;
    fake.addDevice(c.device);
    fake.setDefault("dac");
    SystemAudioMuter caseMuter(store, fake, main);
    EXPECT_EQ(caseMuter.muteDefaultOutput(session(1)), c.expected);
    if (c.expected.kind == Result::Kind::skipped) {
      EXPECT_EQ(fake.writeCount, 0);
    }
  }
  foundation::InMemoryUserDefaults store;
  FakeSystemAudioOutput fake;
  fake.addDevice({{20, "dac", "DAC"}, true, std::nullopt, {0.5F, 0.7F}});
  fake.setDefault("dac");
  SystemAudioMuter volumeMuter(store, fake, main);
  volumeMuter.muteDefaultOutput(session(1));
  EXPECT_EQ(fake.find("dac")->channelVolumes, (std::vector<std::optional<float>>{0.0F, 0.0F}));
}

TEST_F(SystemAudioMuterTest, RestoreKeepsWhatTheUserChanged) {
  output.addDevice({{20, "dac", "DAC"}, true, std::nullopt, {0.6F}});
  output.setDefault("dac");
  muter.muteDefaultOutput(session(1));
  output.find("dac")->channelVolumes[0] = 0.3F;
  EXPECT_EQ(muter.restore(session(1)), Result::skipped("output_changed_after_muting", "DAC"));
  EXPECT_EQ(output.find("dac")->channelVolumes[0], 0.3F);

  muter.muteDefaultOutput(session(2));
  EXPECT_EQ(muter.restore(session(2)), Result::restored("DAC", 1));
  EXPECT_EQ(output.find("dac")->channelVolumes[0], 0.3F);
}

TEST_F(SystemAudioMuterTest, FailuresBeforeAnyWrite) {
  output.failingOperations = {"read_default_output"};
  EXPECT_EQ(muter.muteDefaultOutput(session(1)), Result::failed("default_output_unavailable"));
  output.failingOperations.clear();

  ForgetfulDefaults forgetful;
  UnflushableDefaults unflushable;
  for (foundation::UserDefaults* store :
       std::initializer_list<foundation::UserDefaults*>{&forgetful, &unflushable}) {
    SystemAudioMuter journalless(*store, output, main);
    EXPECT_EQ(journalless.muteDefaultOutput(session(1)), Result::failed("recovery_journal_write_failed"));
    EXPECT_EQ(output.writeCount, 0);
    EXPECT_EQ(speakers().mute, 0U);
    EXPECT_FALSE(journalless.activeSnapshot());
    EXPECT_FALSE(store->contains(SystemAudioMuter::kJournalKey))
        << "no journal of a mute that never happened";
    EXPECT_EQ(journalless.recoverInterruptedMute(), Result::skipped("no_recovery"));
  }
}

TEST_F(SystemAudioMuterTest, AMuteThatFailsHalfWayIsRolledBack) {
  output.addDevice({{20, "dac", "DAC"}, true, std::nullopt, {0.5F, 0.7F}});
  output.setDefault("dac");
  output.failNextVolumeWriteOnChannel(2);
  EXPECT_EQ(muter.muteDefaultOutput(session(1)), Result::failed("output_control_write_failed"));
  EXPECT_EQ(output.find("dac")->channelVolumes, (std::vector<std::optional<float>>{0.5F, 0.7F}));
  EXPECT_FALSE(muter.activeSnapshot());
  EXPECT_TRUE(journalText().empty());

  // When the rollback fails too, the mute stays on record for the next restore.
  output.failingOperations = {"write_float_control"};
  EXPECT_EQ(muter.muteDefaultOutput(session(2)), Result::failed("output_control_write_failed"));
  EXPECT_TRUE(muter.activeSnapshot());
  EXPECT_FALSE(journalText().empty());
  output.failingOperations.clear();
  EXPECT_EQ(muter.restoreActiveMute(), Result::skipped("output_changed_after_muting", "DAC"));
  EXPECT_TRUE(journalText().empty());
}

TEST_F(SystemAudioMuterTest, AFailedRestoreKeepsTheMuteForALaterTry) {
  muter.muteDefaultOutput(session(1));
  output.failingOperations = {"read_device_list"};
  EXPECT_EQ(muter.restore(session(1)), Result::failed("original_output_lookup_failed"));
  output.failingOperations = {"write_uint32_control"};
  EXPECT_EQ(muter.restoreActiveMute(), Result::failed("output_restore_failed"));
  EXPECT_FALSE(journalText().empty());
  output.failingOperations.clear();
  EXPECT_EQ(muter.restoreActiveMute(), Result::restored("Speakers", 1));
}

TEST_F(SystemAudioMuterTest, ALaterRunRecoversTheJournal) {
  {
    SystemAudioMuter crashed(defaults, output, main);
    crashed.muteDefaultOutput(session(1));
  }
  SystemAudioMuter next(defaults, output, main);
  EXPECT_EQ(next.recoverInterruptedMute(), Result::restored("Speakers", 1));
  EXPECT_EQ(speakers().mute, 0U);
  EXPECT_EQ(next.recoverInterruptedMute(), Result::skipped("no_recovery"));
}

TEST_F(SystemAudioMuterTest, DamagedJournals) {
  defaults.setData(SystemAudioMuter::kJournalKey, {'{', 'x'});
  EXPECT_EQ(muter.recoverInterruptedMute(), Result::skipped("no_recovery"));
  EXPECT_FALSE(defaults.contains(SystemAudioMuter::kJournalKey));

  // A mute value that cannot be a flag is a control that cannot be restored.
  muter.muteDefaultOutput(session(1));
  auto journal = foundation::Json::parse(journalText());
  journal["controls"][0]["previousValue"] = -3;
  const std::string text = journal.dump();
  defaults.setData(SystemAudioMuter::kJournalKey, {text.begin(), text.end()});
  SystemAudioMuter next(defaults, output, main);
  EXPECT_EQ(next.recoverInterruptedMute(), Result::failed("output_restore_failed"));
}

TEST_F(SystemAudioMuterTest, AMuteOfAnAbsentDeviceIsRestoredWhenItReturns) {
  muter.muteDefaultOutput(session(1));
  auto headset = speakers();
  output.removeDevice("speakers");
  EXPECT_EQ(muter.restore(session(1)), Result::skipped("original_output_unavailable", "Speakers"));
  EXPECT_FALSE(muter.activeSnapshot());
  EXPECT_TRUE(journalText().empty());
  EXPECT_TRUE(defaults.contains(SystemAudioMuter::kPendingRestoresKey));

  output.addDevice(headset);  // the server gives it back with its saved mute
  main.runUntilIdle();
  EXPECT_EQ(speakers().mute, 0U);
  EXPECT_FALSE(defaults.contains(SystemAudioMuter::kPendingRestoresKey));
}

TEST_F(SystemAudioMuterTest, PendingRestoresRunAtLaunchAndBeforeTheNextMute) {
  muter.muteDefaultOutput(session(1));
  auto headset = speakers();
  output.removeDevice("speakers");
  muter.restoreActiveMute();
  output.addDevice({{30, "other", "Other"}, true, 0, {}});
  output.setDefault("other");
  main.runUntilIdle();
  EXPECT_TRUE(defaults.contains(SystemAudioMuter::kPendingRestoresKey));

  {
    SystemAudioMuter nextRun(defaults, output, main);
    EXPECT_EQ(nextRun.recoverInterruptedMute(), Result::skipped("no_recovery"));
    EXPECT_TRUE(defaults.contains(SystemAudioMuter::kPendingRestoresKey));
  }
  main.runUntilIdle();
  // The device is back without an announcement the muter heard: the next mute restores it first.
  SystemAudioMuter later(defaults, output, main);
  headset.description.id = 11;
  output.addDevice(headset);
  EXPECT_EQ(later.muteDefaultOutput(session(2)), Result::muted("Other", "mute"));
  EXPECT_EQ(output.find("speakers")->mute, 0U);
  EXPECT_FALSE(defaults.contains(SystemAudioMuter::kPendingRestoresKey));
}

TEST(DisabledSystemAudioMuterTest, TouchesNothing) {
  DisabledSystemAudioMuter muter;
  EXPECT_EQ(muter.recoverInterruptedMute(), Result::skipped("disabled"));
  EXPECT_EQ(muter.muteDefaultOutput(session(1)), Result::skipped("disabled"));
  EXPECT_EQ(muter.restore(session(1)), Result::skipped("not_active"));
  EXPECT_EQ(muter.restoreActiveMute(), Result::skipped("not_active"));
}

}  // namespace
}  // namespace tavrin::audio
