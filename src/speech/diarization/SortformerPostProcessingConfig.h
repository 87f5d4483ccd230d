#pragma once
// The rules that turn the end-to-end diarizer's frame probabilities into speaker
// segments: hysteresis thresholds, pads and minimum lengths in model frames,
// with views in seconds. A plain value; any thread.

#include <optional>

namespace vocalframe::diarization {

struct SortformerPostProcessingConfig {
  float onsetThreshold = 0.5f;   // a frame starts speech above this
  float offsetThreshold = 0.5f;  // an active speaker stays active at or above this
  int onsetPadFrames = 0;
  int offsetPadFrames = 0;
  int minFramesOn = 0;                 // a segment must be longer than this
  int minFramesOff = 0;                // a gap of at most this joins two segments
  std::optional<int> maxStoredFrames;  // cap on the confirmed predictions kept
  int numSpeakers = 4;
  float frameDurationSeconds = 0.08f;

  static const SortformerPostProcessingConfig& defaultConfiguration();
  static SortformerPostProcessingConfig inFrames(float onsetThreshold, float offsetThreshold,
                                                 int onsetPadFrames, int offsetPadFrames, int minFramesOn,
                                                 int minFramesOff, std::optional<int> maxStoredFrames);
  // Each duration becomes the nearest whole number of 0.08 s frames, halves
  // away from zero. Throws std::invalid_argument for a value whose frame
  // count is not finite or does not fit an int.
  static SortformerPostProcessingConfig inSeconds(float onsetThreshold, float offsetThreshold,
                                                  float onsetPadSeconds, float offsetPadSeconds,
                                                  float minDurationOn, float minDurationOff,
                                                  std::optional<int> maxStoredFrames);

  float onsetPadSeconds() const { return secondsOf(onsetPadFrames); }
  float offsetPadSeconds() const { return secondsOf(offsetPadFrames); }
  float minDurationOn() const { return secondsOf(minFramesOn); }
  float minDurationOff() const { return secondsOf(minFramesOff); }
  // Setters round as `inSeconds` does and throw as it does.
  void setOnsetPadSeconds(float seconds) { onsetPadFrames = framesOf(seconds); }
  void setOffsetPadSeconds(float seconds) { offsetPadFrames = framesOf(seconds); }
  void setMinDurationOn(float seconds) { minFramesOn = framesOf(seconds); }
  void setMinDurationOff(float seconds) { minFramesOff = framesOf(seconds); }

 private:
  float secondsOf(int frames) const { return frameDurationSeconds * static_cast<float>(frames); }
  int framesOf(float seconds) const;
};

}  // namespace vocalframe::diarization
