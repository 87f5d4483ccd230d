#pragma once
// Tiny CTC models for vocabulary boosting, with logits in closed form: a pair in
// the hand-placed format (MelSpectrogram.onnx and AudioEncoder.onnx), where audio
// levels chosen per frame spell a chosen token sequence, and a model in the
// published layout, where loud stretches spell a term. Test code only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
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

// A tiny CTC model in the published layout, which spells one token by loudness so
// that a term can land through a real microphone path (which may shift DC, add
// faint noise and change fine detail, but keeps a loud sound loud and silence quiet):
// - vocab.txt is kPublishedCtcVocabulary, a byte-pair piece list in merge order
//   (ids 0 to 27, "<blk>" = 28), whose tokenizer encodes the term "Kubernetes" as
//   the one piece "▁kubernetes" (id kPublishedCtcTermToken = 10) and the misheard
//   words "cuber netes," as "▁cuber" (12) and "▁netes" (13) ",";
// - config.json says 80 mel bands and subsampling 8;
// - the graph takes "audio_signal" float32 [B, bands, T] and "length" int64 [B]
//   (B and T free) and gives "logprobs" float32 [B, ceil(T / 8), 29]: every 8th
//   feature frame, from the first, read by m = the mean over the bands of the
//   (per-band normalised) features, and the log-softmax of the logits 50 m for
//   token 10, −50 m + 4 for the blank and −8 for every other piece.
// Audio therefore spells token 10 in every 80 ms output frame that is loud
// (m > 0: louder than the recording's typical frame) and the blank in every
// quiet one; in a quiet stretch the other pieces, and so the misheard words,
// score above token 10. Spell the term with a loud broadband sound (see
// `publishedCtcAudio`) of at least 240 ms inside the span of the misheard words,
// in a recording that is otherwise silent or quiet, with no other loud stretch
// within 0.5 s of those words. A recording with no loud frame spells nothing sure.
struct PublishedCtcOptions {
  int bands = 80;                             // the graph's fixed band count
  std::string featuresName = "audio_signal";  // the graph's features input
  bool int8 = true;  // model.int8.onnx; else model.onnx with its weights in model.onnx.data
};
inline constexpr const char* kPublishedCtcTerm = "Kubernetes";
inline constexpr int kPublishedCtcTermToken = 10;
inline constexpr int kPublishedCtcClasses = 29;
extern const char* const kPublishedCtcVocabulary;
// Writes config.json, vocab.txt and the graph into `folder`.
void writePublishedCtc(const std::filesystem::path& folder, const PublishedCtcOptions& options = {});

// `sampleCount` samples of 16 kHz silence with a 250 Hz square wave of amplitude
// 0.5 (loud in every mel band) over each [start, end) stretch, in seconds.
std::vector<float> publishedCtcAudio(std::size_t sampleCount,
                                     const std::vector<std::pair<double, double>>& loudSeconds);

}  // namespace vocalframe::platform::testing
