#pragma once
// The chunked streaming speaker diarizer: cuts 16 kHz audio into chunks, finds
// up to 3 local speakers per frame with the segmentation model, embeds each from
// its overlap-free frames, matches the embeddings in a speaker database that
// lives as long as the manager, and reports timed segments labelled with the
// database's speaker ids. No lock of its own: call it from one thread at a time
// (its speaker database may be used from other threads meanwhile).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/diarization/DiarizationResult.h"
#include "speech/diarization/DiarizerConfig.h"
#include "speech/diarization/DiarizerModels.h"
#include "speech/diarization/EmbeddingExtractor.h"
#include "speech/diarization/SegmentationProcessor.h"
#include "speech/diarization/SpeakerManager.h"

namespace vocalframe::diarization {

class DiarizerManager {
 public:
  static constexpr int kModelInputSamples = 160000;
  static constexpr double kFrameDurationSeconds = 0.016875;

  explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfiguration());

  bool isAvailable() const { return models_.has_value(); }
  void initialize(DiarizerModels models);
  // Drops the models; the embedding extractor and the speaker database stay.
  void cleanup();

  // Throws `DiarizerException` notInitialized without models; processingFailed,
  // before any chunk, for chunks over 160000 samples, a zero step, or a chunk
  // duration or overlap that is not finite; and the errors of the stages. An
  // error ends the call; the speaker database keeps what earlier chunks added.
  DiarizationResult performCompleteDiarization(std::span<const float> samples, int sampleRate = 16000,
                                               double timeOffset = 0);

  AudioValidationResult validateAudio(std::span<const float> samples) const;
  bool validateEmbedding(std::span<const float> embedding) const;
  // Loads speakers known from outside; held ids are left as they are.
  void initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers);

  // The segments of one chunk from its activity, per-speaker embeddings, ids and
  // active frame counts; speakers without an id and short runs are dropped.
  std::vector<TimedSpeakerSegment> createTimedSegments(const SpeakerActivity& activity,
                                                       const std::vector<std::vector<float>>& embeddings,
                                                       const std::vector<std::string>& speakerIds,
                                                       const std::vector<float>& activeFrames,
                                                       double chunkOffset, double frameDuration) const;

  const DiarizerConfig& config() const { return config_; }
  SegmentationProcessor& segmentationProcessor() { return segmentationProcessor_; }
  SpeakerManager& speakerManager() { return speakerManager_; }
  const std::shared_ptr<EmbeddingExtractor>& embeddingExtractor() const { return embeddingExtractor_; }
  void setEmbeddingExtractor(std::shared_ptr<EmbeddingExtractor> extractor) {
    embeddingExtractor_ = std::move(extractor);
  }
  std::shared_ptr<foundation::MLModel> segmentationModel() const;

 private:
  struct ChunkResult {
    std::vector<TimedSpeakerSegment> segments;
    double segmentationSeconds = 0;
    double embeddingSeconds = 0;
    double clusteringSeconds = 0;
  };

  ChunkResult processChunk(std::span<const float> chunk, foundation::MLModel& segmentationModel,
                           int64_t chunkSamples, std::vector<float>& buffer, double chunkOffset);

  foundation::AppLogger logger_{"Diarizer"};
  DiarizerConfig config_;
  std::optional<DiarizerModels> models_;
  SegmentationProcessor segmentationProcessor_;
  std::shared_ptr<EmbeddingExtractor> embeddingExtractor_;
  SpeakerManager speakerManager_;
};

}  // namespace vocalframe::diarization
