#pragma once
// Tiny ONNX graphs with the diarizers' model contracts (names, types, shapes),
// whose results the tests can work out in closed form. Test code only.

#include <cstdint>
#include <filesystem>
#include <string>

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

// The streaming end-to-end model in its public contract: chunk [B, T, bands]
// (time-major log-mel frames), spkcache and fifo [B, *, 512] with their int64
// lengths [B] -> chunk_pre_encode_embs [B, ceil(T / 8), 512], frame j holding
// the mean bands of mel frames 8j to 8j + 7 (those there are) and zeros after
// them (in float16 when `halfEmbeddings`);
// chunk_pre_encode_lengths = (chunk_lengths + 7) / 8; and
// spkcache_fifo_chunk_preds [B, S + F + ceil(T / 8), 4]. As the published export
// (`rawConcatenation`): the spkcache, fifo and embedding arrays joined whole
// along time, and every position at or past spkcache_lengths + fifo_lengths +
// chunk_pre_encode_lengths masked to zero. As NeMo's own export (`packed`):
// the valid cache, FIFO and chunk frames packed in that order, then zeros.
// A frame's speaker k is sigmoid(2 (x + 5)), x the frame's value in the band of
// tone k (ToneRecordings.h): on when that band's log-mel value is above -5.
enum class SortformerJoining { rawConcatenation, packed };
struct TinySortformerOptions {
  int64_t chunkFrames = -1;     // fixed mel frames per chunk; negative: free
  int64_t spkcacheFrames = -1;  // fixed cache frames; negative: free
  int64_t fifoFrames = -1;      // fixed FIFO frames; negative: free
  int64_t melBands = 128;
  std::string chunkName = "chunk";
  bool halfEmbeddings = false;
  SortformerJoining joining = SortformerJoining::rawConcatenation;
};
void writeTinySortformer(const std::filesystem::path& file, const TinySortformerOptions& options = {});

}  // namespace vocalframe::platform::testing
