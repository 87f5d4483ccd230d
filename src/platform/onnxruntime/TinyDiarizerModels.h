#pragma once
// Tiny ONNX graphs with the diarizers' model contracts (names, types, shapes),
// whose results the tests can work out in closed form. Test code only.

#include <filesystem>

namespace vocalframe::platform::testing {

// The published segmentation contract under either naming: `input` float32
// [N, 1, T] -> `output` float32 [N, F, 7] (N, T and F free), F = (T - 991) / 270
// + 1, frame f covering samples 270f to 270f + 990. With E the frame's mean
// square and D the mean square of its sample-to-sample differences, the class
// scores are 3 (nobody), 100 (E - D) (speaker 0), 100 D (speaker 1) and -10
// for the rest, as log-probabilities (log-softmax). A tone of amplitude 0.5
// below about 1 kHz is speaker 0, one above 2 kHz speaker 1; silence nobody.
struct SegmentationNames {
  const char* input;
  const char* output;
};
inline constexpr SegmentationNames kSherpaSegmentation{"x", "y"};
inline constexpr SegmentationNames kCommunitySegmentation{"input_values", "logits"};
void writeTinySegmentation(const std::filesystem::path& file, SegmentationNames names);

// The published speaker-embedding contract: `input` float32 [B, T, bands] ->
// "embs" float32 [B, 256] (B and T free): the softmax over the bands of each
// band's mean over the frames, in values 0 to bands - 1, the rest 0. A
// speaker's frames, their means over the window removed, peak in the bands of
// its own tone. Only "feats" with 80 bands is the real contract.
void writeTinySpeakerEmbedding(const std::filesystem::path& file, const char* input = "feats",
                               int bands = 80);

// The end-to-end model of the default configuration: chunk [1, 112, 128],
// spkcache [1, 188, 512], fifo [1, 40, 512] and their int32 lengths [1] ->
// chunk_pre_encoder_lengths_out [1] int32 = (chunk_lengths + 7) / 8;
// chunk_pre_encoder_embs_out [1, F, 512] (F free, 14 here), frame j holding the
// first 512 values of mel frames 8j to 8j + 7, in float16 when `half`;
// speaker_preds [1, 242, 4]: sigmoid of each cache, FIFO and chunk frame's mean
// in all four speakers.
void writeTinySortformer(const std::filesystem::path& file, bool half);

}  // namespace vocalframe::platform::testing
