#pragma once
// A tiny CTC model pair in the boosting models' format (MelSpectrogram.onnx and
// AudioEncoder.onnx), with logits in closed form: audio levels chosen per frame
// spell a chosen token sequence. Test code only.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "speech/boosting/TinyCtcPair.h"

namespace vocalframe::platform::testing {

// The frames, classes and levels are those of the fake runtime's pair
// (boosting::testing): 200 frames of 1200 samples, class v spelled by the audio
// level 0.2 v, the blank last; `audioSpelling` makes the audio.
enum class TinyCtcHead {
  framesByClasses,  // [1, T, V]
  classesByFrames,  // [1, V, 1, T]
  rankFive,         // [1, 1, 1, T, V]: a layout no reader takes
};

struct TinyCtcOptions {
  bool rank2Audio = true;  // "audio" [1, 240000], else [240000]
  bool float16Audio = false;
  bool melLength = true;        // the mel stage also gives "mel_length"
  bool declaresInput1 = false;  // the encoder declares the float16 "input_1" [1, 1, 1, 1]
  bool postSoftmax = false;     // "ctc_head_output" (softmax) instead of "ctc_head_raw_output"
  TinyCtcHead head = TinyCtcHead::framesByClasses;
  bool freeDimensions = false;  // frame dimensions declared free: the runtime allocates the outputs
};

// Writes MelSpectrogram.onnx and AudioEncoder.onnx into `folder` (the vocabulary
// files are the caller's):
// - the mel stage takes "audio" and "audio_length" int32 [1] and gives
//   "melspectrogram_features" [1, 1, 200], the mean of each 1200 samples, and
//   "mel_length" int32 [1] = ceil(audio_length / 1200);
// - the encoder takes "melspectrogram_features" and "mel_length" (and "input_1")
//   and gives, for frame mean x, the logits -50 (x - 0.2 v)^2 of classes v = 0..4
//   in the chosen layout, or their softmax.
void writeTinyCtcPair(const std::filesystem::path& folder, const TinyCtcOptions& options = {});

}  // namespace vocalframe::platform::testing
