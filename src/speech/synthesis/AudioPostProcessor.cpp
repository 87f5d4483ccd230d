#include "speech/synthesis/AudioPostProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vocalframe::synthesis::AudioPostProcessor {
namespace {

constexpr float kTwoPi = 6.283185f;
// 2π × 6000 as the shelf of `process` computes it.
constexpr float kShelfOmegaTimesRate = 37699.11f;
constexpr float kHighPassCutoff = 80.0f;
constexpr float kLowPassCutoff = 10000.0f;

// A filtered value as a sample: the filters run in double precision, where sums of samples
// near the float limit do not overflow; what still lies past that limit is kept at it, so
// finite samples never come out as an infinity.
float stored(double value) {
  constexpr double kLimit = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kLimit, kLimit));
}

// The cookbook high shelf with Q = 1/1.414, in transposed direct form II.
void shelf(std::span<float> samples, float omega, float gainDb) {
  if (samples.size() < 3) return;
  const float a = std::pow(10.0f, gainDb / 40.0f);
  const float sinOmega = std::sin(omega);
  const float cosOmega = std::cos(omega);
  const float beta = (sinOmega / 1.414f) * 2.0f * std::sqrt(a);
  const float a0 = (a + 1) - (a - 1) * cosOmega + beta;
  const float b0 = a * ((a + 1) + (a - 1) * cosOmega + beta) / a0;
  const float b1 = -2 * a * ((a - 1) + (a + 1) * cosOmega) / a0;
  const float b2 = a * ((a + 1) + (a - 1) * cosOmega - beta) / a0;
  const float a1 = 2 * ((a - 1) - (a + 1) * cosOmega) / a0;
  const float a2 = ((a + 1) - (a - 1) * cosOmega - beta) / a0;
  double z1 = 0;
  double z2 = 0;
  for (float& sample : samples) {
    const double x = sample;
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    sample = stored(y);
  }
}

float timeConstant(float cutoff) { return 1.0f / (cutoff * kTwoPi); }

}  // namespace

void process(std::span<float> samples, float sampleRate, float shelfGainDb, bool applyLowPassFilter) {
  applyHighPass(samples, sampleRate, kHighPassCutoff);
  if (shelfGainDb < 0) shelf(samples, kShelfOmegaTimesRate / sampleRate, shelfGainDb);
  if (applyLowPassFilter) applyLowPass(samples, sampleRate, kLowPassCutoff);
}

void applyHighShelf(std::span<float> samples, float sampleRate, float frequency, float gainDb) {
  shelf(samples, frequency * kTwoPi / sampleRate, gainDb);
}

void applyHighPass(std::span<float> samples, float sampleRate, float cutoff) {
  if (samples.size() < 2) return;
  const float rc = timeConstant(cutoff);
  const float dt = 1.0f / sampleRate;
  const float alpha = rc / (dt + rc);
  double previous = samples[0];
  double y = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    y = alpha * (y + samples[i] - previous);
    previous = samples[i];
    samples[i] = stored(y);
  }
}

void applyLowPass(std::span<float> samples, float sampleRate, float cutoff) {
  if (samples.size() < 2) return;
  const float rc = timeConstant(cutoff);
  const float dt = 1.0f / sampleRate;
  const float alpha = dt / (dt + rc);
  double y = samples[0];
  for (std::size_t i = 1; i < samples.size(); ++i) {
    y = alpha * samples[i] + (1.0 - alpha) * y;
    samples[i] = stored(y);
  }
}

}  // namespace vocalframe::synthesis::AudioPostProcessor
