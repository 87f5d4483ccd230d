#include "speech/synthesis/SeededGenerator.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

namespace vocalframe::synthesis {
namespace {

std::uint64_t splitMix64(std::uint64_t seed, std::uint64_t k) {
  std::uint64_t z = seed + k * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// 2^24 + 1: draws from 0 to 2^24 inclusive.
constexpr std::uint32_t kNoiseBound = 16777217;
constexpr float kTwoToMinus24 = 0x1p-24f;
constexpr float kTwoPi = 6.283185f;

}  // namespace

SeededGenerator::SeededGenerator(std::uint64_t seed) {
  for (std::uint64_t k = 1; k <= 4; ++k) state_[k - 1] = splitMix64(seed, k);
}

std::uint64_t SeededGenerator::next() {
  auto& [s0, s1, s2, s3] = state_;
  const std::uint64_t result = std::rotl(s1 * 5, 7) * 9;
  const std::uint64_t t = s1 << 17;
  s2 ^= s0;
  s3 ^= s1;
  s1 ^= s2;
  s0 ^= s3;
  s2 ^= t;
  s3 = std::rotl(s3, 45);
  return result;
}

std::uint32_t SeededGenerator::nextBounded(std::uint32_t bound) {
  assert(bound != 0);
  std::uint64_t m = (next() & 0xFFFFFFFFULL) * bound;
  if (static_cast<std::uint32_t>(m) < bound) {
    const std::uint32_t threshold = (0U - bound) % bound;
    while (static_cast<std::uint32_t>(m) < threshold) m = (next() & 0xFFFFFFFFULL) * bound;
  }
  return static_cast<std::uint32_t>(m >> 32);
}

LatentFrame gaussianNoise(SeededGenerator& generator, float temperature) {
  const float sigma = std::sqrt(temperature);
  LatentFrame noise{};
  for (float& value : noise) {
    const auto a = static_cast<float>(generator.nextBounded(kNoiseBound));
    const auto b = static_cast<float>(generator.nextBounded(kNoiseBound));
    // The smallest positive float keeps the logarithm finite when a is 0.
    const float u1 = a * kTwoToMinus24 + std::numeric_limits<float>::denorm_min();
    const float u2 = b * kTwoToMinus24;
    const float z = std::sqrt(std::log(u1) * -2.0f) * std::cos(u2 * kTwoPi);
    value = sigma * z;
  }
  return noise;
}

}  // namespace vocalframe::synthesis
