#include "speech/synthesis/SeededGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vocalframe::synthesis {
namespace {

TEST(SeededGeneratorTest, SeedsItsStateFromSplitMix64) {
  EXPECT_EQ(SeededGenerator(0).state()[0], 0xE220A8397B1DCDAFULL);
  EXPECT_NE(SeededGenerator(1).state(), SeededGenerator(0).state());
}

TEST(SeededGeneratorTest, BoundedDrawsStayBelowTheBoundAndCoverIt) {
  SeededGenerator generator(42);
  for (std::uint32_t bound : {1U, 2U, 3U, 7U, 16777217U, 0xFFFFFFFFU}) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
      const std::uint32_t value = generator.nextBounded(bound);
      ASSERT_LT(value, bound);
      seen.insert(value);
    }
    if (bound <= 7) {
      EXPECT_EQ(seen.size(), bound) << bound;
    }
  }
}

TEST(SeededGeneratorTest, TheSameSeedGivesTheSameNoiseAndTemperatureOnlyScalesIt) {
  SeededGenerator first(7);
  SeededGenerator second(7);
  SeededGenerator silent(7);
  for (int frame = 0; frame < 3; ++frame) {
    const LatentFrame a = gaussianNoise(first, 0.7f);
    const LatentFrame b = gaussianNoise(second, 0.7f);
    const LatentFrame zero = gaussianNoise(silent, 0.0f);
    EXPECT_EQ(a, b);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_TRUE(std::isfinite(a[i]));
      EXPECT_EQ(zero[i], 0.0f);
    }
  }
  // A silent draw consumes as much of the stream as any other.
  EXPECT_EQ(silent.state(), first.state());
}

}  // namespace
}  // namespace vocalframe::synthesis
