#pragma once
// Test signals and measurements shared by the audio tests. Test code only.

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace vocalframe::foundation::testing {

inline std::vector<float> sine(double frequency, double rate, std::size_t count, float amplitude) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] =
        amplitude *
        static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return samples;
}

inline double rms(std::span<const float> samples) {
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Power of one frequency over the samples (Goertzel), normalised by length.
inline double tonePower(std::span<const float> samples, double frequency, double rate) {
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coefficient = 2.0 * std::cos(w);
  double previous = 0.0, beforePrevious = 0.0;
  for (float s : samples) {
    const double current = s + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power =
      previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return power / (static_cast<double>(samples.size()) * static_cast<double>(samples.size()));
}

// Frequency from the count of upward zero crossings.
inline double zeroCrossingFrequency(std::span<const float> samples, double rate) {
  int crossings = 0;
  std::size_t first = 0, last = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace vocalframe::foundation::testing
