#pragma once
// The embedding stage of offline diarization: the filter-bank model turns a
// window of audio into features, the speaker-embedding model turns those and
// one local speaker's frame mask into an embedding, and the PLDA transform
// projects every embedding to its PLDA features. Construction finds the
// models' inputs and outputs and works out the array shapes to feed them.
// Blocking; an extractor serves one run (or one warm-up).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/AsyncStream.h"
#include "runtime/Task.h"
#include "speech/diarization/offline/OfflineDiarizationRecords.h"
#include "speech/diarization/offline/OfflineDiarizerConfig.h"
#include "speech/diarization/offline/PLDATransform.h"
#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/StreamingAudioSampleSource.h"

namespace vocalframe::diarization::offline {

// What a model declares for one array feature. A declared dimension that takes
// any length reads 0.
struct MultiArrayConstraint {
  std::vector<std::int64_t> shape;
  std::vector<std::vector<std::int64_t>> enumeratedShapes;
  std::vector<std::pair<std::int64_t, std::int64_t>> sizeRanges;  // lower, upper per dimension

  static MultiArrayConstraint of(const foundation::TensorDescription& description);

  // The last fixed dimension when at least 1, else the one before it, else `fallback`.
  std::int64_t preferredInnerDimension(std::int64_t fallback) const;
  std::size_t declaredRank() const;
  // The declared shape with every open dimension taken from `defaults`.
  std::vector<std::int64_t> resolvedShape(const std::vector<std::int64_t>& defaults) const;
};

class OfflineEmbeddingExtractor {
 public:
  static constexpr std::int64_t kDefaultWeightFrames = 589;

  // Throws `OfflineDiarizationException::processingFailed` (after logging it)
  // when a model lacks one of the features the stage needs.
  OfflineEmbeddingExtractor(std::shared_ptr<foundation::MLModel> fbankModel,
                            std::shared_ptr<foundation::MLModel> embeddingModel, PLDATransform pldaTransform,
                            OfflineDiarizerConfig config);

  // Every window of the stream, in arrival order; returns once it has finished.
  tavrin::runtime::Task<std::vector<TimedEmbedding>> extractEmbeddings(
      std::shared_ptr<const foundation::StreamingAudioSampleSource> source,
      tavrin::runtime::AsyncStream<SegmentationChunk> chunks) const;
  // The windows of a finished segmentation.
  std::vector<TimedEmbedding> extractEmbeddings(std::vector<float> audio,
                                                const SegmentationOutput& segmentation) const;

  std::vector<foundation::MultiArray> runFbankBatch(const std::vector<foundation::MultiArray>& audio) const;
  std::vector<float> runEmbeddingModel(const foundation::MultiArray& fbank,
                                       const foundation::MultiArray& weights) const;
  foundation::MultiArray makeWeightsArray(const std::vector<float>& mask) const;
  void warmUp() const;

  // Linear resampling of a mask to `length` values.
  static std::vector<float> resampleMask(const std::vector<float>& mask, std::size_t length);

  const std::vector<std::int64_t>& fbankInputShape() const { return fbankInputShape_; }
  const std::vector<std::int64_t>& weightInputShape() const { return weightInputShape_; }
  std::int64_t audioSampleCount() const { return audioSampleCount_; }
  std::int64_t weightFrameCount() const { return weightFrameCount_; }
  std::int64_t modelBatchLimit() const { return modelBatchLimit_; }

 private:
  friend class EmbeddingRun;

  std::shared_ptr<foundation::MLModel> fbankModel_;
  std::shared_ptr<foundation::MLModel> embeddingModel_;
  PLDATransform pldaTransform_;
  OfflineDiarizerConfig config_;
  foundation::AppLogger logger_;
  std::shared_ptr<foundation::ANEMemoryOptimizer> memoryOptimizer_;
  std::vector<std::int64_t> fbankInputShape_;
  std::vector<std::int64_t> weightInputShape_;
  std::int64_t audioSampleCount_ = 1;
  std::int64_t weightFrameCount_ = 1;
  std::int64_t modelBatchLimit_ = 1;
};

}  // namespace vocalframe::diarization::offline
