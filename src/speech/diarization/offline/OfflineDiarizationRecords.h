#pragma once
// The records one offline diarization run hands from stage to stage:
// segmentation windows, timed speaker embeddings and the clustering result.
// Plain values, safe to pass between the run's tasks.

#include <cstdint>
#include <optional>
#include <vector>

namespace vocalframe::diarization::offline {

// The segmentation of a whole recording.
struct SegmentationOutput {
  std::vector<std::vector<std::vector<float>>> logProbs;        // window, frame, class
  std::vector<std::vector<std::vector<float>>> speakerWeights;  // window, frame, local speaker
  std::int64_t numChunks = 0;
  std::int64_t numFrames = 0;
  std::int64_t numSpeakers = 0;
  std::vector<double> chunkOffsets;  // seconds
  double frameDuration = 0;          // seconds
};

// One segmented window, handed to embedding extraction while segmentation goes on.
struct SegmentationChunk {
  std::int64_t chunkIndex = 0;
  double chunkOffsetSeconds = 0;
  double frameDuration = 0;
  std::vector<std::vector<float>> logProbs;        // frame, class
  std::vector<std::vector<float>> speakerWeights;  // frame, local speaker
};

// A local speaker's frame weight above which the speaker is active in that frame.
inline constexpr float kActivityThreshold = 0.001f;

// One local speaker's embedding with its place in the recording.
struct TimedEmbedding {
  std::int64_t chunkIndex = 0;
  std::int64_t speakerIndex = 0;
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;  // inclusive
  std::vector<float> frameWeights;
  double startTime = 0;
  double endTime = 0;
  std::vector<float> embedding256;
  std::vector<double> rho128;
};

// The result of clustering.
struct VBxOutput {
  std::vector<std::vector<double>> gamma;  // embedding, cluster
  std::vector<double> pi;
  std::vector<std::vector<std::int64_t>> hardClusters;
  std::vector<std::vector<double>> centroids;
  std::int64_t numClusters = 0;
  std::vector<double> elbos;
  bool wasAdjusted = false;
  std::optional<std::int64_t> originalClusterCount;
};

}  // namespace vocalframe::diarization::offline
