#include "speech/diarization/SortformerPostProcessingConfig.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vocalframe::diarization {

const SortformerPostProcessingConfig& SortformerPostProcessingConfig::defaultConfiguration() {
  static const SortformerPostProcessingConfig config;
  return config;
}

SortformerPostProcessingConfig SortformerPostProcessingConfig::inFrames(
    float onsetThreshold, float offsetThreshold, int onsetPadFrames, int offsetPadFrames, int minFramesOn,
    int minFramesOff, std::optional<int> maxStoredFrames) {
  SortformerPostProcessingConfig config;
  config.onsetThreshold = onsetThreshold;
  config.offsetThreshold = offsetThreshold;
  config.onsetPadFrames = onsetPadFrames;
  config.offsetPadFrames = offsetPadFrames;
  config.minFramesOn = minFramesOn;
  config.minFramesOff = minFramesOff;
  config.maxStoredFrames = maxStoredFrames;
  return config;
}

SortformerPostProcessingConfig SortformerPostProcessingConfig::inSeconds(
    float onsetThreshold, float offsetThreshold, float onsetPadSeconds, float offsetPadSeconds,
    float minDurationOn, float minDurationOff, std::optional<int> maxStoredFrames) {
  SortformerPostProcessingConfig config =
      inFrames(onsetThreshold, offsetThreshold, 0, 0, 0, 0, maxStoredFrames);
  config.setOnsetPadSeconds(onsetPadSeconds);
  config.setOffsetPadSeconds(offsetPadSeconds);
  config.setMinDurationOn(minDurationOn);
  config.setMinDurationOff(minDurationOff);
  return config;
}

int SortformerPostProcessingConfig::framesOf(float seconds) const {
  const float frames = std::round(seconds / frameDurationSeconds);
  // The bounds are exact floats: -2^31 and 2^31.
  if (!(frames >= -2147483648.0f && frames < 2147483648.0f)) {
    throw std::invalid_argument("a duration of " + std::to_string(seconds) + " s is not a frame count");
  }
  return static_cast<int>(frames);
}

}  // namespace vocalframe::diarization
