#pragma once
// What the end-to-end diarizer needs of its graph, read from the graph's
// declarations when it loads: the six inputs and three outputs by name, their
// element types and ranks, 128 mel bands per chunk frame (time-major),
// 512-value embeddings, four speakers, and a batch of one. Where a time axis is
// free, the graph is sent exactly the valid frames: the published export joins
// cache, FIFO and chunk by plain concatenation and masks past their summed
// lengths, so zero rows before the chunk would hide it. Some exports fix the
// chunk, cache or FIFO length (and pack the valid frames themselves): a fixed
// length at least the configuration's is filled up with zeros past the valid
// frames; a shorter one cannot serve the configuration, nor one whose arrays
// would pass the cap on declared sizes. Any thread.

#include <optional>
#include <string>

#include "speech/diarization/SortformerConfig.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization {

struct SortformerGraph {
  static constexpr const char* kChunk = "chunk";
  static constexpr const char* kChunkLengths = "chunk_lengths";
  static constexpr const char* kSpkcache = "spkcache";
  static constexpr const char* kSpkcacheLengths = "spkcache_lengths";
  static constexpr const char* kFifo = "fifo";
  static constexpr const char* kFifoLengths = "fifo_lengths";
  static constexpr const char* kPredictions = "spkcache_fifo_chunk_preds";
  static constexpr const char* kEmbeddings = "chunk_pre_encode_embs";
  static constexpr const char* kEmbeddingLengths = "chunk_pre_encode_lengths";

  // Checks the graph that `file` holds against the contract for `config`.
  // Throws `SortformerException` modelLoadFailed naming the file and the mismatch.
  static SortformerGraph check(const foundation::MLModel& model, const std::string& file,
                               const SortformerConfig& config);

  // Lengths of the input arrays where the graph fixes them; none where the axis is free.
  std::optional<int> chunkMelFrames;
  std::optional<int> spkcacheFrames;
  std::optional<int> fifoFrames;
};

}  // namespace vocalframe::diarization
