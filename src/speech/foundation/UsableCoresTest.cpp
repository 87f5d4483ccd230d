#include "speech/foundation/UsableCores.h"

#include <gtest/gtest.h>

namespace vocalframe::foundation {
namespace {

TEST(UsableCores, TheFewestOfPhysicalAffinityAndQuotaCoresSetTheCount) {
  struct Case {
    int physical, affinity;
    std::optional<double> quota;
    UsableCores usable;
  };
  const Case cases[] = {
      {8, 8, std::nullopt, {8, CoreLimit::physicalCores}},
      {8, 0, std::nullopt, {8, CoreLimit::physicalCores}},
      {8, 2, std::nullopt, {2, CoreLimit::affinity}},
      {8, 8, 2.0, {2, CoreLimit::cgroupQuota}},
      {8, 8, 1.5, {1, CoreLimit::cgroupQuota}},
      {8, 8, 0.01, {1, CoreLimit::cgroupQuota}},
      {8, 4, 3.0, {3, CoreLimit::cgroupQuota}},
      {8, 3, 4.0, {3, CoreLimit::affinity}},
      {4, 8, 64.0, {4, CoreLimit::physicalCores}},
      {4, 4, 1e30, {4, CoreLimit::physicalCores}},
      {0, 0, std::nullopt, {1, CoreLimit::physicalCores}},
  };
  for (const Case& c : cases) {
    HostFacts facts;
    facts.physicalCores = c.physical;
    facts.affinityCores = c.affinity;
    facts.quotaCores = c.quota;
    const UsableCores usable = usableCores(facts);
    EXPECT_EQ(usable.count, c.usable.count) << c.physical << " " << c.affinity << " " << c.quota.value_or(-1);
    EXPECT_EQ(coreLimitName(usable.limit), coreLimitName(c.usable.limit)) << c.physical << " " << c.affinity;
  }
}

TEST(UsableCores, ParsesTheQuotaOfCpuMax) {
  struct Case {
    std::string_view text;
    std::optional<double> cores;
  };
  const Case cases[] = {
      {"200000 100000\n", 2.0},
      {"150000 100000", 1.5},
      {"50000 100000\n", 0.5},
      {"max 100000\n", std::nullopt},
      {"max\n", std::nullopt},
      {"", std::nullopt},
      {"200000\n", std::nullopt},
      {"200000 0\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"-100000 100000\n", std::nullopt},
      {"200000  100000\n", std::nullopt},
      {"2e5 100000\n", std::nullopt},
      {"18446744073709551616 100000\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCpuMax(c.text), c.cores) << c.text;
}

}  // namespace
}  // namespace vocalframe::foundation
