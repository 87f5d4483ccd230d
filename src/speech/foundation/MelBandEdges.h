#pragma once
// The corner frequencies of triangular mel filters, shared by the log-mel front ends that
// differ only in their mel formula. Pure function; any thread.

#include <vector>

namespace vocalframe::foundation {

// bandCount + 2 frequencies in hertz, evenly spaced on the mel scale from lowHz to highHz:
// band m rises from edge m to edge m + 1 and falls to edge m + 2. Single precision.
template <class HzToMel, class MelToHz>
std::vector<float> melBandEdges(int bandCount, float lowHz, float highHz, HzToMel hzToMel, MelToHz melToHz) {
  const float melMin = hzToMel(lowHz);
  const float melMax = hzToMel(highHz);
  std::vector<float> edges(static_cast<std::size_t>(bandCount + 2));
  for (int i = 0; i < bandCount + 2; ++i) {
    edges[static_cast<std::size_t>(i)] =
        melToHz(melMin + (melMax - melMin) * static_cast<float>(i) / static_cast<float>(bandCount + 1));
  }
  return edges;
}

}  // namespace vocalframe::foundation
