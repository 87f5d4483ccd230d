#pragma once
// Settings of one offline diarization run, in six sections with their
// defaults, and the validation every run performs first. A plain value; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace vocalframe::diarization::offline {

struct OfflineDiarizerConfig {
  struct Segmentation {
    double windowDurationSeconds = 10.0;
    std::int64_t sampleRate = 16000;
    double minDurationOn = 0.0;
    double minDurationOff = 0.0;
    double stepRatio = 0.2;
    float speechOnsetThreshold = 0.5f;
    float speechOffsetThreshold = 0.5f;
  };
  struct Embedding {
    std::int64_t batchSize = 32;
    bool excludeOverlap = true;
    double minSegmentDurationSeconds = 1.0;
  };
  struct Clustering {
    double threshold = 0.6;
    double warmStartFa = 0.07;
    double warmStartFb = 0.8;
    std::optional<std::int64_t> minSpeakers;
    std::optional<std::int64_t> maxSpeakers;
    std::optional<std::int64_t> numSpeakers;
  };
  struct VBx {
    std::int64_t maxIterations = 20;
    double convergenceTolerance = 1e-4;
  };
  struct PostProcessing {
    double minGapDurationSeconds = 0.1;
  };
  struct Export {
    std::optional<std::string> embeddingsPath;
  };

  Segmentation segmentation;
  Embedding embedding;
  Clustering clustering;
  VBx vbx;
  PostProcessing postProcessing;
  // `export` is a keyword of the language.
  Export exportSettings;

  // Shortcuts to the section fields.
  double& windowDuration() { return segmentation.windowDurationSeconds; }
  double windowDuration() const { return segmentation.windowDurationSeconds; }
  std::int64_t& sampleRate() { return segmentation.sampleRate; }
  std::int64_t sampleRate() const { return segmentation.sampleRate; }
  double& minDurationOn() { return segmentation.minDurationOn; }
  double minDurationOn() const { return segmentation.minDurationOn; }
  double& minDurationOff() { return segmentation.minDurationOff; }
  double minDurationOff() const { return segmentation.minDurationOff; }
  double& stepRatio() { return segmentation.stepRatio; }
  double stepRatio() const { return segmentation.stepRatio; }
  float& speechOnsetThreshold() { return segmentation.speechOnsetThreshold; }
  float speechOnsetThreshold() const { return segmentation.speechOnsetThreshold; }
  float& speechOffsetThreshold() { return segmentation.speechOffsetThreshold; }
  float speechOffsetThreshold() const { return segmentation.speechOffsetThreshold; }
  std::int64_t& embeddingBatchSize() { return embedding.batchSize; }
  std::int64_t embeddingBatchSize() const { return embedding.batchSize; }
  bool& embeddingExcludeOverlap() { return embedding.excludeOverlap; }
  bool embeddingExcludeOverlap() const { return embedding.excludeOverlap; }
  double& minSegmentDuration() { return embedding.minSegmentDurationSeconds; }
  double minSegmentDuration() const { return embedding.minSegmentDurationSeconds; }
  double& clusteringThreshold() { return clustering.threshold; }
  double clusteringThreshold() const { return clustering.threshold; }
  double& warmStartFa() { return clustering.warmStartFa; }
  double warmStartFa() const { return clustering.warmStartFa; }
  double& warmStartFb() { return clustering.warmStartFb; }
  double warmStartFb() const { return clustering.warmStartFb; }
  std::int64_t& maxVBxIterations() { return vbx.maxIterations; }
  std::int64_t maxVBxIterations() const { return vbx.maxIterations; }
  double& convergenceTolerance() { return vbx.convergenceTolerance; }
  double convergenceTolerance() const { return vbx.convergenceTolerance; }
  double& minGapDuration() { return postProcessing.minGapDurationSeconds; }
  double minGapDuration() const { return postProcessing.minGapDurationSeconds; }
  std::optional<std::string>& embeddingsPath() { return exportSettings.embeddingsPath; }
  const std::optional<std::string>& embeddingsPath() const { return exportSettings.embeddingsPath; }

  // One window and the hop between window starts, in samples. Defined for a
  // configuration that passed `validate()`.
  std::int64_t chunkSizeSamples() const;
  std::int64_t stepSizeSamples() const;

  OfflineDiarizerConfig withSpeakerBounds(std::optional<std::int64_t> minSpeakers,
                                          std::optional<std::int64_t> maxSpeakers) const;
  OfflineDiarizerConfig withSpeakerCount(std::int64_t numSpeakers) const;

  // Throws `OfflineDiarizationException` for the first rule that fails.
  void validate() const;
};

}  // namespace vocalframe::diarization::offline
