#pragma once
// Small ONNX graphs the runtime tests build for themselves, with weights whose
// results the tests can work out in closed form. Test code only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vocalframe::platform::testing {

// x [N, 2] -> y [N, 3] = softmax(x * kMatMulWeights) along the last axis.
inline const std::vector<float> kMatMulWeights = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
void writeMatMulSoftmax(const std::filesystem::path& file);

// A sound file with one node of an operator no runtime has.
void writeUnknownOperator(const std::filesystem::path& file);
// x [N, 2] -> y [N, 3] = x * w, w's 24 bytes kept in `weightsFile` beside the model.
void writeExternalWeights(const std::filesystem::path& file, const std::string& weightsFile);

// One LSTM layer, input size 2, hidden size 3, batch 1: x [T, 1, 2],
// h0 [1, 1, 3], c0 [1, 1, 3] -> y [T, 1, 1, 3], hN [1, 1, 3], cN [1, 1, 3].
// W, R and B are kLstmW ([12, 2]), kLstmR ([12, 3]) and kLstmB ([24]), gates in
// the order input, output, forget, cell.
extern const std::vector<float> kLstmW;
extern const std::vector<float> kLstmR;
extern const std::vector<float> kLstmB;
void writeLstmStep(const std::filesystem::path& file);

// x [B, T] (both free) -> mean [B]: the mean of each row.
void writeRowMean(const std::filesystem::path& file);

// The published voice-activity model's contract: "input" [B, T], "state" [2, B, 128] and
// the int64 scalar "sr" -> "output" [B, 1], the speech probability sigmoid(200 (m - 0.05))
// of the row's mean absolute level m, and "stateN" [2, B, 128] = state + 1.
void writeTinySilero(const std::filesystem::path& file);

// a int32 [N], b int64 [N], c float16 [N] -> sum float [N] = a + b + c, and
// half float16 [N] = the same sum as half floats.
void writeMixedTypes(const std::filesystem::path& file);

// x [1, 1024, 1] -> y [1, 1024, 1] = 2x.
void writeDoubler(const std::filesystem::path& file);

// x [1, T, width] (T free) -> y [1, T, width]: `layers` times y = relu(y W + b),
// with small deterministic weights; the size of a speech encoder's layer stack.
void writeDenseStack(const std::filesystem::path& file, int layers, int width);

// A tiny recogniser in the speech package's model format, written into
// `folder` as Preprocessor.onnx, Encoder.onnx, Decoder.onnx and
// JointDecision.onnx (the vocabulary is the caller's):
// - the preprocessor takes audio_signal [1, 240000] and audio_length [1] int32
//   and gives "mel" [1, 188], the mean of each 1280-sample frame (zero-padded);
// - the encoder takes "mel" and the preprocessor's own "audio_length" and gives
//   "encoder" [1, 1024, 188] (every value of frame t is mel[t]) and
//   "encoder_length" [1] int32 = ceil(audio_length / 1280);
// - the decoder is one bidirectional LSTM layer of 640 units over the input
//   x = targets / 8192, with W = kTinyDecoderW ([2, 2560, 1]), R = kTinyDecoderR
//   ([2, 2560, 640]), B = kTinyDecoderB ([2, 5120]), gates input, output,
//   forget, cell; h_in/c_in [2, 1, 640] are its initial states, h_out/c_out its
//   final ones and "decoder" [1, 640, 1] the forward direction's output;
// - the joint gives token_id = round(mean of encoder_step), or 8192 when that
//   is 0, token_prob = sigmoid(mean of decoder_step) and duration index 1.
extern const std::vector<float> kTinyDecoderW;
extern const std::vector<float> kTinyDecoderR;
extern const std::vector<float> kTinyDecoderB;
void writeTinyRecogniser(const std::filesystem::path& folder);

// How a published front end counts the frames of N samples: `wholeHops`, N / 160, as the
// exporter's front end does since late November 2025; `everyFrame`, N / 160 + 1 (every
// centred frame), as its front ends of April to November 2025 do, the v2 and v3
// repositories' among them.
enum class FrontEndCount { wholeHops, everyFrame };

// A tiny recogniser in the published layout, written into `folder` as
// config.json, nemo128.onnx, encoder-model.onnx (its weights in
// encoder-model.onnx.data) and decoder_joint-model.onnx (vocab.txt is the
// caller's), with the published names, types and shapes:
// - the front end gives T = N / 160 + 1 frames, each the mean of its 160
//   samples (the last one zero-padded) in all 128 bands, and features_lens =
//   waveforms_lens / 160, or one more, as `count` says; without
//   `centredFrames`, the last frame is left out (then only `wholeHops` counts
//   within the frames given);
// - the encoder keeps every eighth frame, the same value in all 1024 rows, and
//   gives encoded_lengths = (length + 7) / 8;
// - the decoder-and-joint graph feeds token k with states (s1, s2) to
//   s1' = s1 / 2 + k / 16 and s2' = s2 + 1; with e the mean of the encoder
//   frame and p the mean of s1', token logit i is -4 (e - c_i)^2 with c_0 = 100,
//   c_i = i, and for the blank (the last, `tokenLogits` - 1) c = 0 plus p; the
//   five duration logits are 0, 1, 0, 0, 0.
void writePublishedRecogniser(const std::filesystem::path& folder, int tokenLogits,
                              FrontEndCount count = FrontEndCount::wholeHops, bool centredFrames = true);
// A tiny recogniser in the published layout under the int8 names a first download fetches,
// with its vocab.txt, that spells `words` in order while it hears sound, whatever the sound:
// the front end gives each 160-sample frame its mean absolute level, the encoder keeps every
// eighth frame, and at each encoder frame whose level is above 0.02 the next word comes out
// (one per frame) until all are out; quiet frames and the frames after the last word give
// the blank. Vocabulary: "<unk>" 0, "▁<word>" 1 ... n, "<blk>" n + 1. Real speech through
// the recorder (high-passed, resampled, trimmed by voice activity) spells the words as long
// as it has n loud frames of 80 ms.
void writeSpellingRecogniser(const std::filesystem::path& folder, const std::vector<std::string>& words);
// The same graphs under the int8 names a first download fetches, the encoder's weights inside
// its file (as the published int8 encoder has them).
void writePublishedInt8Recogniser(const std::filesystem::path& folder, int tokenLogits,
                                  FrontEndCount count = FrontEndCount::wholeHops);

}  // namespace vocalframe::platform::testing
