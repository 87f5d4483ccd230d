#pragma once
// Fixed facts of the recogniser's model family: the 16 kHz input, the 15 s
// model window and the 1280-sample encoder frame grid. Constants; any thread.

#include <cstdint>

namespace vocalframe::asr::ASRConstants {

inline constexpr int sampleRate = 16000;
inline constexpr double maxModelDurationSeconds = 15.0;
inline constexpr int64_t maxModelSamples = 240000;
inline constexpr int melHopLength = 160;
inline constexpr int encoderSubsampling = 8;
inline constexpr int64_t samplesPerEncoderFrame = 1280;
inline constexpr int64_t encoderHiddenSize = 1024;
inline constexpr int64_t decoderHiddenSize = 640;
inline constexpr double secondsPerEncoderFrame = 0.08;

// The sample count divided by 1280, rounded up.
inline constexpr int64_t encoderFrameCount(int64_t sampleCount) {
  return (sampleCount + samplesPerEncoderFrame - 1) / samplesPerEncoderFrame;
}

}  // namespace vocalframe::asr::ASRConstants
