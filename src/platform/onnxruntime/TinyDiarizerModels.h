#pragma once
// Tiny ONNX graphs with the diarizers' model contracts (names, types, shapes),
// whose results the tests can work out in closed form. Test code only.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vocalframe::platform::testing {

// audio [1, 1, 160000] -> segments [1, F, 7] with F free (500 here): frame f is
// the mean m of samples 320f to 320f + 319, scored 0.1 for class 0, m for
// class 1 and -m for class 2 (0 elsewhere): speaker 0 above a mean of 0.1,
// speaker 1 below -0.1, nobody between.
void writeTinySegmentation(const std::filesystem::path& file);

// waveform [3, 160000], mask [3, 500] -> embedding [3, 256]: value 0 of row r is
// the sum of mask row r, value 1 the mean of waveform row r, the rest 0.
void writeTinySpeakerEmbedding(const std::filesystem::path& file);

// The streaming end-to-end model in its public contract: chunk [B, T, bands]
// (time-major log-mel frames), spkcache and fifo [B, *, 512] with their int64
// lengths [B] -> chunk_pre_encode_embs [B, ceil(T / 8), 512], frame j holding
// the mean bands of mel frames 8j to 8j + 7 (those there are) and zeros after
// them (in float16 when `halfEmbeddings`);
// chunk_pre_encode_lengths = (chunk_lengths + 7) / 8; and
// spkcache_fifo_chunk_preds [B, S + F + ceil(T / 8), 4]: the valid cache, FIFO
// and chunk frames packed in that order, then zeros. A packed frame's speaker k
// is sigmoid(2 (x + 5)), x the frame's value in the band of tone k
// (ToneRecordings.h): on when that band's log-mel value is above -5.
struct TinySortformerOptions {
  int64_t chunkFrames = -1;  // fixed mel frames per chunk; negative: free
  int64_t melBands = 128;
  std::string chunkName = "chunk";
  bool halfEmbeddings = false;
};
void writeTinySortformer(const std::filesystem::path& file, const TinySortformerOptions& options = {});

}  // namespace vocalframe::platform::testing
