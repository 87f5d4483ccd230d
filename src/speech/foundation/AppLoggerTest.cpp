#include "speech/foundation/AppLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace vocalframe::foundation {
namespace {

struct Entry {
  std::string subsystem, category;
  LogType type;
  std::string message;
};

// A system log that records entries and can switch every type off.
class RecordingSink : public SystemLogSink {
 public:
  bool enabled = true;
  std::vector<Entry> entries;

  bool isEnabled(const std::string&, const std::string&, LogType) const override { return enabled; }
  void write(const std::string& subsystem, const std::string& category, LogType type,
             const std::string& message) override {
    entries.push_back({subsystem, category, type, message});
  }
};

class AppLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLogger::setSystemLogSink(sink); }
  void TearDown() override {
    AppLogger::setSystemLogSink(nullptr);
    AppLogger::setDefaultSubsystem("com.quietwater");
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(AppLoggerTest, SeriousLevelsAreMirroredToStandardErrorEvenWhenTheLogIsOff) {
  using Level = AppLogger::Level;
  struct Case {
    Level level;
    LogType type;
    const char* label;  // nullptr: not mirrored
  };
  const Case cases[] = {
      {Level::debug, LogType::debug, nullptr},        {Level::info, LogType::info, nullptr},
      {Level::notice, LogType::defaultType, nullptr}, {Level::warning, LogType::error, "WARN"},
      {Level::error, LogType::error, "ERROR"},        {Level::fault, LogType::fault, "FAULT"},
  };
  const AppLogger logger("ASR");
  for (bool enabled : {true, false}) {
    sink->enabled = enabled;
    for (const Case& c : cases) {
      sink->entries.clear();
      ::testing::internal::CaptureStderr();
      logger.log(c.level, "Decoded 3 tokens");
      const std::string console = ::testing::internal::GetCapturedStderr();
      if (c.label == nullptr) {
        EXPECT_EQ(console, "") << static_cast<int>(c.level);
      } else {
        EXPECT_THAT(console,
                    ::testing::MatchesRegex(std::string("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\] \\[") +
                                            c.label + "\\] \\[Vocalframe\\.ASR\\] Decoded 3 tokens\n"));
      }
      ASSERT_EQ(sink->entries.size(), enabled ? 1u : 0u);
      if (enabled) {
        EXPECT_EQ(sink->entries[0].type, c.type);
      }
    }
  }
}

TEST_F(AppLoggerTest, EmptyMessageKeepsBracketsSpaceAndLineFeed) {
  const std::string line = LogConsole::line(AppLogger::Level::error, "DownloadUtils", "");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\[\d\d:\d\d:\d\d\.\d{3}\] \[ERROR\] \[Vocalframe\.DownloadUtils\] \n)")))
      << line;
}

TEST_F(AppLoggerTest, DefaultSubsystemIsReadAtCreation) {
  const AppLogger before("ModelRegistry");
  AppLogger::setDefaultSubsystem("com.example.host");
  const AppLogger after("ModelRegistry");
  EXPECT_EQ(before.subsystem(), "com.quietwater");
  EXPECT_EQ(after.subsystem(), "com.example.host");

  const AppLogger store("com.vocalframe.tts", "PocketTtsModelStore");
  ::testing::internal::CaptureStderr();
  store.warning("voice missing");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("[Vocalframe.PocketTtsModelStore] voice missing"));
  ASSERT_EQ(sink->entries.size(), 1u);
  EXPECT_EQ(sink->entries[0].subsystem, "com.vocalframe.tts");
}

TEST_F(AppLoggerTest, LevelsExistOnlyForRawValuesZeroToFive) {
  for (int raw : {-1, 6, 100}) EXPECT_FALSE(AppLogger::levelFromRawValue(raw).has_value()) << raw;
  for (int raw = 0; raw <= 5; ++raw) EXPECT_EQ(static_cast<int>(*AppLogger::levelFromRawValue(raw)), raw);
}

}  // namespace
}  // namespace vocalframe::foundation
