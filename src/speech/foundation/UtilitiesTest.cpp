#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "foundation/CapturingLogSink.h"
#include "speech/foundation/StringUtils.h"
#include "speech/foundation/SystemInfo.h"

namespace vocalframe::foundation {
namespace {

TEST(StringUtils, EditDistanceCountsUserPerceivedCharacters) {
  struct Case {
    std::string_view first, second;
    int distance;
  };
  const Case cases[] = {
      {"flaw", "lawn", 2},
      {"", "abc", 3},
      {"abc", "", 3},
      {"abc", "abc", 0},
      {"ab", "ba", 2},
      {"kitten", "sitting", 3},
      {"cafe\u0301", "cafe", 1},
      {"cafe\u0301", "caf\u00e9x", 2},
      {"👍🏽", "👍", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtils::levenshteinDistance(c.first, c.second), c.distance)
        << c.first << " / " << c.second;
  }
  EXPECT_EQ(StringUtils::levenshteinDistance(std::vector<int>{1, 2, 3}, std::vector<int>{1, 3}), 1);
}

HostFacts facts() {
  return {"Debian GNU/Linux 12 (bookworm), kernel 6.1.0",
          "x86_64",
          "Example CPU @ 3.00GHz",
          "Box 1",
          6,
          8,
          uint64_t{16} << 30,
          false};
}

TEST(SystemInfo, SummaryPrefersTheBrandThenTheModel) {
  HostFacts host = facts();
  EXPECT_EQ(
      SystemInfo::summary(host),
      "Debian GNU/Linux 12 (bookworm), kernel 6.1.0, arch=x86_64, chip=Example CPU @ 3.00GHz, cores=6/8, "
      "mem=16 GB, rosetta=false");
  host.cpuBrand.reset();
  EXPECT_THAT(SystemInfo::summary(host), ::testing::HasSubstr("chip=Box 1,"));
  host.hardwareModel.reset();
  EXPECT_THAT(SystemInfo::summary(host), ::testing::HasSubstr("chip=UnknownChip,"));
  EXPECT_EQ(SystemInfo::memoryText(uint64_t{3} << 29), "1.5 GB");
  EXPECT_EQ(SystemInfo::memoryText(512), "512 bytes");
}

TEST(SystemInfo, ThisHostHasFactsAndAResidentSize) {
  const HostFacts host = readHostFacts();
  EXPECT_FALSE(host.architecture.empty());
  EXPECT_GE(host.totalProcessors, host.activeProcessors);
  EXPECT_GT(host.physicalMemoryBytes, 0u);
  EXPECT_THAT(SystemInfo::summary(), ::testing::EndsWith("rosetta=false"));
  EXPECT_GT(SystemInfo::residentMemoryBytes().value_or(0), 1u << 20);
  EXPECT_TRUE(SystemInfo::sysctlString("kernel.ostype").has_value());
  EXPECT_FALSE(SystemInfo::sysctlString("machdep.cpu.brand_string").has_value());
}

TEST(SystemInfo, ConcurrentFirstCallersLogOneLine) {
  tavrin::foundation::CapturingLogSink sink;
  AppLogger::setSystemLogSink(sink);
  SystemInfoReporter reporter;
  const AppLogger first("DownloadUtils"), second("AsrModels");
  std::thread other([&] { reporter.logOnce(second, facts()); });
  reporter.logOnce(first, facts());
  other.join();
  AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_THAT(sink.records()[0].message, ::testing::StartsWith("Host environment: Debian"));
  EXPECT_TRUE(reporter.didLog());
}

}  // namespace
}  // namespace vocalframe::foundation
