#include "audio/SoundCues.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/TestEnvironment.h"

namespace tavrin::audio {
namespace {

struct RecordedEvent {
  LogLevel level;
  std::string code;
  LogMetadata metadata;
};

class FakeSound final : public SoundCue {
 public:
  bool isPlaying() override { return playing; }
  void stop() override {
    playing = false;
    ++stops;
  }
  bool play(float volume) override {
    volumes.push_back(volume);
    playing = accepts;
    return accepts;
  }
  bool playing = false;
  bool accepts = true;
  int stops = 0;
  std::vector<float> volumes;
};

class FakeLoader final : public SoundCueLoading {
 public:
  std::shared_ptr<SoundCue> loadSound(const std::filesystem::path& file) override {
    ++loads;
    lastFile = file;
    return sound;
  }
  std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>();
  int loads = 0;
  std::filesystem::path lastFile;
};

class SoundCuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "stop.mp3") << "x";
  }
  LogFunction recorder() {
    return [this](std::string_view category, LogLevel level, std::string_view code, std::string_view,
                  const LogMetadata& metadata) {
      EXPECT_EQ(category, "sound");
      events.push_back({level, std::string(code), metadata});
    };
  }

  std::filesystem::path folder = testsupport::processSandbox() / "sounds";
  FakeLoader loader;
  foundation::InMemoryUserDefaults defaults;
  std::vector<RecordedEvent> events;
  SoundCues cues{loader, {testsupport::processSandbox() / "absent", folder}, defaults, recorder()};
};

TEST_F(SoundCuesTest, MutedRequestsOnlyLog) {
  defaults.setBool(SoundCues::kSoundsMutedKey, true);
  cues.playSoundCue("stop", 0.3F);
  EXPECT_EQ(loader.loads, 0);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].code, "sound.play.started");
  EXPECT_EQ(events[0].metadata.at("muted"), "true");
  EXPECT_EQ(events[1].code, "sound.play.completed");
  EXPECT_EQ(events[1].level, LogLevel::info);
  EXPECT_EQ(events[1].metadata.at("outcome"), "muted");
  EXPECT_EQ(events[1].metadata.at("resource"), "stop.mp3");
}

TEST_F(SoundCuesTest, APreloadedCueIsAHitAndRestartsAtTheNewVolume) {
  cues.preloadSoundCues("stop");
  EXPECT_EQ(loader.lastFile, folder / "stop.mp3");
  EXPECT_EQ(events.back().metadata.at("loaded"), "true");
  EXPECT_EQ(events.back().metadata.at("cacheHit"), "false");
  cues.playSoundCue("stop", 0.3F);
  cues.playSoundCue("stop", 0.6F);
  EXPECT_EQ(loader.loads, 1);
  EXPECT_EQ(loader.sound->stops, 1);
  EXPECT_EQ(loader.sound->volumes, (std::vector<float>{0.3F, 0.6F}));
  for (const auto& event : events) {
    if (event.code.starts_with("sound.play")) {
      EXPECT_EQ(event.metadata.at("cacheHit"), "true");
    }
  }
  EXPECT_EQ(events.back().metadata.at("outcome"), "started");
}

TEST_F(SoundCuesTest, MissingAndRefusedCues) {
  cues.playSoundCue("absent", 0.3F);
  cues.playSoundCue("absent", 0.3F);
  std::vector<std::string> codes;
  for (const auto& event : events) codes.push_back(event.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"sound.play.started", "sound.resource.missing",
                                             "sound.play.completed", "sound.play.started",
                                             "sound.resource.missing", "sound.play.completed"}));
  EXPECT_EQ(events.back().level, LogLevel::warning);
  EXPECT_EQ(events.back().metadata.at("outcome"), "missing");

  loader.sound->accepts = false;
  cues.playSoundCue("stop", 0.3F);
  EXPECT_EQ(events.back().metadata.at("outcome"), "rejected");
  EXPECT_EQ(events.back().level, LogLevel::warning);
}

}  // namespace
}  // namespace tavrin::audio
