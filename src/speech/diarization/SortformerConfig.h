#pragma once
// The end-to-end diarizer's model geometry, streaming buffer sizes and cache
// compression constants, with the three presets (one per published model
// variant). Lengths count model frames of `subsamplingFactor` mel frames unless
// named otherwise. A plain value; any thread.

namespace vocalframe::diarization {

struct SortformerConfig {
  int numSpeakers = 4;
  int preEncoderDims = 512;
  int subsamplingFactor = 8;
  int chunkLen = 6;  // the core, whose predictions are confirmed
  int chunkLeftContext = 1;
  int chunkRightContext = 7;  // predicted tentatively
  int fifoLen = 40;
  int spkcacheLen = 188;
  int spkcacheUpdatePeriod = 31;  // frames moved from the FIFO to the cache at once
  int spkcacheSilFramesPerSpk = 3;
  bool debugMode = false;
  int sampleRate = 16000;
  int melWindow = 400;
  int melStride = 160;
  int melFeatures = 128;
  float silenceThreshold = 0.2f;
  float predScoreThreshold = 0.25f;
  float scoresBoostLatest = 0.05f;
  float strongBoostRate = 0.75f;
  float weakBoostRate = 1.5f;
  float minPosScoresRate = 0.5f;
  int maxIndex = 99999;

  // The default preset.
  SortformerConfig() = default;
  // A custom configuration on the fixed model geometry. Corrects, in order:
  // chunkLen to at least 1, spkcacheLen to at least (silence slots + 1) x 4,
  // and the update period into [chunkLen, fifoLen + chunkLen].
  SortformerConfig(int chunkLen, int chunkLeftContext, int chunkRightContext, int fifoLen, int spkcacheLen,
                   int spkcacheUpdatePeriod, int spkcacheSilFramesPerSpk, bool debugMode,
                   float silenceThreshold, float predScoreThreshold, float scoresBoostLatest,
                   float strongBoostRate, float weakBoostRate, float minPosScoresRate);

  static const SortformerConfig& defaultConfiguration();
  static const SortformerConfig& nvidiaLowLatency();
  static const SortformerConfig& nvidiaHighLatency();

  // Mel frames of a full chunk with both contexts.
  int chunkMelFrames() const { return (chunkLen + chunkLeftContext + chunkRightContext) * subsamplingFactor; }
  int coreMelFrames() const { return chunkLen * subsamplingFactor; }
  float frameDurationSeconds() const {
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) /
           static_cast<float>(sampleRate);
  }
  // Runs on the same model variant: same chunk mel frames, FIFO and cache lengths.
  bool isCompatible(const SortformerConfig& other) const;
};

}  // namespace vocalframe::diarization
