#pragma once
// Energy statistics of a finished 16 kHz recording, for the pipeline's energy gate. Pure; any thread.

#include <cstddef>
#include <span>

namespace tavrin::audio {

struct PeakWindowLevels {
  float rms = 0;            // over the whole recording
  float peakWindowRms = 0;  // the loudest window, a shorter tail window included
  bool operator==(const PeakWindowLevels&) const = default;
};

// `windowLength` is at least 1 sample.
PeakWindowLevels peakWindowRMS(std::span<const float> samples, std::size_t windowLength);

}  // namespace tavrin::audio
