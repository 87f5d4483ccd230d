#pragma once
// The random source of one synthesis call: xoshiro256** seeded through SplitMix64,
// so that a seed fixes every noise value of the call, and the Gaussian noise the flow
// decoder starts from. A value type; one call's task uses it at a time.

#include <array>
#include <cstdint>

#include "speech/synthesis/PocketTtsConstants.h"

namespace vocalframe::synthesis {

class SeededGenerator {
 public:
  explicit SeededGenerator(std::uint64_t seed);

  // 64 random bits.
  std::uint64_t next();
  // Uniform in [0, bound) without modulo bias; `bound` must not be 0.
  std::uint32_t nextBounded(std::uint32_t bound);

  const std::array<std::uint64_t, 4>& state() const { return state_; }

 private:
  std::array<std::uint64_t, 4> state_{};
};

using LatentFrame = std::array<float, PocketTtsConstants::latentDim>;

// One latent's worth of normal noise of standard deviation √temperature: the cosine
// branch of Box–Muller on two 24-bit draws per value. A temperature of 0 draws all
// the same and gives zeros.
LatentFrame gaussianNoise(SeededGenerator& generator, float temperature);

}  // namespace vocalframe::synthesis
