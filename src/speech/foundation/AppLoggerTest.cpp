#include "speech/foundation/AppLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/CapturingLogSink.h"
#include "foundation/Regex.h"

namespace vocalframe::foundation {
namespace {

class AppLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLogger::setSystemLogSink(sink); }
  void TearDown() override {
    AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
    AppLogger::setDefaultSubsystem("com.quietwater");
  }

  tavrin::foundation::CapturingLogSink sink;
};

TEST_F(AppLoggerTest, EveryLevelReachesTheSystemLogAndOnlySeriousOnesStandardError) {
  using Level = AppLogger::Level;
  using Type = tavrin::foundation::UnifiedLogType;
  struct Case {
    Level level;
    Type type;
    const char* label;  // nullptr: not mirrored
  };
  const Case cases[] = {
      {Level::debug, Type::debug, nullptr},   {Level::info, Type::info, nullptr},
      {Level::notice, Type::notice, nullptr}, {Level::warning, Type::error, "WARN"},
      {Level::error, Type::error, "ERROR"},   {Level::fault, Type::error, "FAULT"},
  };
  const AppLogger logger("ASR");
  for (const Case& c : cases) {
    sink.clear();
    ::testing::internal::CaptureStderr();
    logger.log(c.level, "Decoded 3 tokens");
    const std::string console = ::testing::internal::GetCapturedStderr();
    if (c.label == nullptr) {
      EXPECT_EQ(console, "") << static_cast<int>(c.level);
    } else {
      EXPECT_TRUE(tavrin::foundation::Regex(std::string(R"(\[\d\d:\d\d:\d\d\.\d{3}\] \[)") + c.label +
                                            R"(\] \[Vocalframe\.ASR\] Decoded 3 tokens\n)")
                      .matches(console))
          << console;
    }
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, c.type);
    EXPECT_EQ(records[0].subsystem, "com.quietwater");
    EXPECT_EQ(records[0].category, "ASR");
    EXPECT_EQ(records[0].message, "Decoded 3 tokens");
  }
}

TEST_F(AppLoggerTest, EmptyMessageKeepsBracketsSpaceAndLineFeed) {
  const std::string line = LogConsole::line(AppLogger::Level::error, "DownloadUtils", "");
  EXPECT_TRUE(
      tavrin::foundation::Regex(R"(\[\d\d:\d\d:\d\d\.\d{3}\] \[ERROR\] \[Vocalframe\.DownloadUtils\] \n)")
          .matches(line))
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
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].subsystem, "com.vocalframe.tts");
}

TEST_F(AppLoggerTest, LevelsExistOnlyForRawValuesZeroToFive) {
  for (int raw : {-1, 6, 100}) EXPECT_FALSE(AppLogger::levelFromRawValue(raw).has_value()) << raw;
  for (int raw = 0; raw <= 5; ++raw) EXPECT_EQ(static_cast<int>(*AppLogger::levelFromRawValue(raw)), raw);
}

}  // namespace
}  // namespace vocalframe::foundation
