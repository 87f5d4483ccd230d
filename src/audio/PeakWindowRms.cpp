#include "audio/PeakWindowRms.h"

#include <algorithm>
#include <cassert>

#include "audio/InputConverter.h"

namespace tavrin::audio {

PeakWindowLevels peakWindowRMS(std::span<const float> samples, std::size_t windowLength) {
  assert(windowLength >= 1);
  PeakWindowLevels levels;
  if (samples.empty()) return levels;
  levels.rms = rootMeanSquare(samples);
  std::size_t start = 0;
  for (; start + windowLength <= samples.size(); start += windowLength) {
    levels.peakWindowRms =
        std::max(levels.peakWindowRms, rootMeanSquare(samples.subspan(start, windowLength)));
  }
  if (start < samples.size()) {
    levels.peakWindowRms = std::max(levels.peakWindowRms, rootMeanSquare(samples.subspan(start)));
  }
  return levels;
}

}  // namespace tavrin::audio
