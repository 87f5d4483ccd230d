#pragma once
// The embedding stage of offline diarization: the speaker-embedding model
// (see SpeakerEmbeddingModel) turns the filter-bank frames of a window that
// one local speaker's mask marks into an embedding, and the PLDA transform
// projects every embedding to its PLDA features. Construction checks the
// model's inputs and outputs. Blocking; an extractor serves one run (or one
// warm-up).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/AsyncStream.h"
#include "runtime/Task.h"
#include "speech/diarization/offline/OfflineDiarizationRecords.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/PLDATransform.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/StreamingAudioSampleSource.h"

namespace vocalframe::diarization::offline {

class OfflineEmbeddingExtractor {
 public:
  // Throws `OfflineDiarizationException::processingFailed` (after logging it)
  // when the model is not a speaker-embedding graph.
  OfflineEmbeddingExtractor(std::shared_ptr<foundation::MLModel> embeddingModel, PLDATransform pldaTransform,
                            OfflineDiarizerConfig config);

  // Every window of the stream, in arrival order; returns once it has finished.
  tavrin::runtime::Task<std::vector<TimedEmbedding>> extractEmbeddings(
      std::shared_ptr<const foundation::StreamingAudioSampleSource> source,
      tavrin::runtime::AsyncStream<SegmentationChunk> chunks) const;
  // The windows of a finished segmentation.
  std::vector<TimedEmbedding> extractEmbeddings(std::vector<float> audio,
                                                const SegmentationOutput& segmentation) const;

  // One embedding of a silent window, so the first real one runs warm.
  void warmUp() const;

  std::int64_t modelBatchLimit() const { return modelBatchLimit_; }

 private:
  friend class EmbeddingRun;

  std::shared_ptr<foundation::MLModel> embeddingModel_;
  PLDATransform pldaTransform_;
  OfflineDiarizerConfig config_;
  foundation::AppLogger logger_;
  std::int64_t modelBatchLimit_ = 1;
};

}  // namespace vocalframe::diarization::offline
