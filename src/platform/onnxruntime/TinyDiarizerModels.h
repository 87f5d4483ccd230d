#pragma once
// Tiny ONNX graphs with the diarizers' model contracts (names, types, shapes),
// whose results the tests can work out in closed form. Test code only.

#include <filesystem>

namespace vocalframe::platform::testing {

// audio [1, 1, 160000] -> segments [1, F, 7] with F free (500 here): frame f is
// the mean m of samples 320f to 320f + 319, scored 0.1 for class 0, m for
// class 1 and -m for class 2 (0 elsewhere): speaker 0 above a mean of 0.1,
// speaker 1 below -0.1, nobody between.
void writeTinySegmentation(const std::filesystem::path& file);

// waveform [3, 160000], mask [3, 500] -> embedding [3, 256]: value 0 of row r is
// the sum of mask row r, value 1 the mean of waveform row r, the rest 0.
void writeTinySpeakerEmbedding(const std::filesystem::path& file);

// The end-to-end model of the default configuration: chunk [1, 112, 128],
// spkcache [1, 188, 512], fifo [1, 40, 512] and their int32 lengths [1] ->
// chunk_pre_encoder_lengths_out [1] int32 = (chunk_lengths + 7) / 8;
// chunk_pre_encoder_embs_out [1, F, 512] (F free, 14 here), frame j holding the
// first 512 values of mel frames 8j to 8j + 7, in float16 when `half`;
// speaker_preds [1, 242, 4]: sigmoid of each cache, FIFO and chunk frame's mean
// in all four speakers.
void writeTinySortformer(const std::filesystem::path& file, bool half);

}  // namespace vocalframe::platform::testing
