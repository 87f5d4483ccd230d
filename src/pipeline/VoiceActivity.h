#pragma once
// What the voice activity detector finds in one recording: per-chunk speech
// probabilities of 4096-sample chunks (16 kHz), signal levels, runs of speech,
// long pauses and the stretch that holds speech; and the typed error of a pass.
// `makeVADResult` turns the per-chunk measurements into a result. Plain values
// and pure functions; any thread.

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::pipeline {

inline constexpr std::size_t kVADChunkSamples = 4096;
inline constexpr std::size_t kVADContextSamples = 64;
inline constexpr std::size_t kVADModelInputSamples = kVADContextSamples + kVADChunkSamples;
inline constexpr std::size_t kVADStateSize = 128;
inline constexpr float kVADSpeechThreshold = 0.5f;
inline constexpr float kVADNoiseThreshold = 0.2f;

// A half-open range of chunk indices.
struct ChunkRange {
  int lowerBound = 0;
  int upperBound = 0;

  int count() const { return upperBound - lowerBound; }
  bool operator==(const ChunkRange&) const = default;
};

struct VADSpeechRun {
  ChunkRange chunkRange;
  double durationSeconds = 0;

  bool operator==(const VADSpeechRun&) const = default;
};

struct VADGapHint {
  int precedingRunIndex = 0;
  int followingRunIndex = 0;
  double durationSeconds = 0;

  bool operator==(const VADGapHint&) const = default;
};

struct VADResult {
  std::vector<float> samples;
  int totalChunkCount = 0;
  int speechChunkCount = 0;
  int keptChunkCount = 0;
  double processingTimeMs = 0;
  std::vector<float> chunkProbabilities;
  float noiseFloorRMS = 0;
  float speechPeakRMS = 0;
  float speechProminenceDb = 0;
  float maxSpeechProbability = 0;
  std::vector<VADSpeechRun> speechRuns;
  std::vector<VADGapHint> strongInteriorGaps;

  // Only background noise: few speech chunks, none clearly speech, and speech
  // hardly louder than the floor.
  bool isLikelyBackground() const;
};

struct VADProbeResult {
  float maxProbability = 0;
  int speechChunkCount = 0;
  int totalChunkCount = 0;

  bool operator==(const VADProbeResult&) const = default;
};

enum class VADError { missingOutput, predictionFailed, modelNotFound };

class VADException : public std::runtime_error {
 public:
  static VADException missingOutput(const std::string& name);
  static VADException predictionFailed(const std::string& modelError);
  static VADException modelNotFound();

  VADError code() const { return code_; }
  // The missing output's name, or the model's own error text.
  const std::string& detail() const { return detail_; }

 private:
  VADException(VADError code, std::string detail, const std::string& description);

  VADError code_;
  std::string detail_;
};

// Linear interpolation between the two nearest ranks of the sorted values, the
// position computed in single precision; 0 for no values.
float percentile(std::vector<float> values, float p);

// The full pass's result from the recording, one speech probability and one RMS
// per chunk (in chunk order) and the pass's time.
VADResult makeVADResult(std::span<const float> samples, std::vector<float> probabilities,
                        const std::vector<float>& chunkRMS, double processingTimeMs);

}  // namespace tavrin::pipeline
