#pragma once
// The chunked streaming diarizer's configuration. A plain value; any thread.

#include <cstdint>

namespace vocalframe::diarization {

struct DiarizerConfig {
  // Sets the speaker database's thresholds: x 1.2 to join a speaker, x 0.8 to
  // update its embedding.
  float clusteringThreshold = 0.7f;
  float minSpeechDuration = 1.0f;           // seconds; shortest reported segment
  float minEmbeddingUpdateDuration = 2.0f;  // seconds; handed to the speaker database
  float minSilenceGap = 0.5f;               // seconds; carried, not read by the pipeline
  int64_t numClusters = -1;                 // carried, not read by the pipeline
  float minActiveFramesCount = 10.0f;       // frames of activity a local speaker needs
  bool debugMode = false;                   // results carry the speaker database and timings
  float chunkDuration = 10.0f;              // seconds, rounded to whole seconds before use
  float chunkOverlap = 0.0f;                // seconds, rounded to whole seconds before use

  static const DiarizerConfig& defaultConfiguration() {
    static const DiarizerConfig config;
    return config;
  }
};

}  // namespace vocalframe::diarization
