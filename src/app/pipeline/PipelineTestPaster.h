#pragma once
// Test support of the pipeline's app-state tests: the recording paster and a tone loud
// enough for the energy gate. Test code only; main executor.

#include <cmath>
#include <string>
#include <vector>

#include "insertion/FakeTextPasting.h"

namespace tavrin::app::testing {

using PipelineTestPaster = insertion::testing::FakeTextPasting;

// A tone loud enough for the energy gate.
inline std::vector<float> pipelineSpeech(std::size_t count, float amplitude = 0.1f) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = amplitude * std::sin(static_cast<float>(i) * 0.05f);
  return samples;
}

}  // namespace tavrin::app::testing
