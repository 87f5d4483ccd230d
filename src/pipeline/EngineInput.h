#pragma once
// What the recogniser is given: recordings between 0.3 s and 1 s are padded
// with silence to one second, the recogniser's minimum; shorter ones go as they
// are and are refused as too short. Pure; any thread.

#include <cstddef>
#include <vector>

namespace tavrin::pipeline {

inline constexpr std::size_t kEngineMinimumSamples = 16000;
inline constexpr std::size_t kEnginePaddingFloorSamples = 4800;

inline std::vector<float> paddedForEngine(std::vector<float> samples) {
  if (samples.size() > kEnginePaddingFloorSamples && samples.size() < kEngineMinimumSamples)
    samples.resize(kEngineMinimumSamples, 0.0f);
  return samples;
}

}  // namespace tavrin::pipeline
