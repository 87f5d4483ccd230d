#pragma once
// What the end-to-end diarizer needs of its graph, read from the graph's
// declarations when it loads: the six inputs and three outputs by name, their
// element types and ranks, 128 mel bands per chunk frame (time-major),
// 512-value embeddings, four speakers, and a batch of one. Some exports fix
// the chunk, cache or FIFO length: a fixed length at least the configuration's
// is filled up with zeros past the valid frames; a shorter one cannot serve
// the configuration. Any thread.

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

  // Lengths of the input arrays: the graph's fixed ones, else the configuration's.
  int chunkMelFrames = 0;
  int spkcacheFrames = 0;
  int fifoFrames = 0;
};

}  // namespace vocalframe::diarization
