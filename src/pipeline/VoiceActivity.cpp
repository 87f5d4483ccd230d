#include "pipeline/VoiceActivity.h"

#include <algorithm>
#include <cmath>

namespace tavrin::pipeline {

namespace {

constexpr int kHangoverChunks = 3;
constexpr double kStrongGapSeconds = 3.0;
constexpr double kChunkSeconds = static_cast<double>(kVADChunkSamples) / 16000.0;

float noiseFloor(const std::vector<float>& probabilities, const std::vector<float>& rms) {
  std::vector<float> quiet;
  for (std::size_t k = 0; k < rms.size(); ++k)
    if (probabilities[k] < kVADNoiseThreshold) quiet.push_back(rms[k]);
  return quiet.empty() ? percentile(rms, 0.2f) : percentile(std::move(quiet), 0.5f);
}

float speechPeak(const std::vector<float>& probabilities, const std::vector<float>& rms) {
  std::vector<float> speech;
  for (std::size_t k = 0; k < rms.size(); ++k)
    if (probabilities[k] >= kVADSpeechThreshold) speech.push_back(rms[k]);
  if (speech.empty()) return rms.empty() ? 0.0f : *std::max_element(rms.begin(), rms.end());
  return percentile(std::move(speech), 0.9f);
}

// Speech chunks, the hangover after each, then one chunk of padding on both sides.
std::vector<bool> keptChunks(const std::vector<bool>& speech) {
  const int count = static_cast<int>(speech.size());
  std::vector<bool> hangover(speech.size(), false);
  for (int k = 0; k < count; ++k)
    for (int back = 0; back <= kHangoverChunks && back <= k; ++back)
      if (speech[static_cast<std::size_t>(k - back)]) hangover[static_cast<std::size_t>(k)] = true;
  std::vector<bool> padded = hangover;
  for (int k = 0; k < count; ++k) {
    if (!hangover[static_cast<std::size_t>(k)]) continue;
    if (k > 0) padded[static_cast<std::size_t>(k - 1)] = true;
    if (k + 1 < count) padded[static_cast<std::size_t>(k + 1)] = true;
  }
  return padded;
}

std::vector<VADSpeechRun> speechRuns(const std::vector<bool>& speech) {
  std::vector<VADSpeechRun> runs;
  const int count = static_cast<int>(speech.size());
  for (int k = 0; k < count;) {
    if (!speech[static_cast<std::size_t>(k)]) {
      ++k;
      continue;
    }
    int end = k;
    while (end < count && speech[static_cast<std::size_t>(end)]) ++end;
    runs.push_back({{k, end}, (end - k) * kChunkSeconds});
    k = end;
  }
  return runs;
}

std::vector<VADGapHint> strongGaps(const std::vector<VADSpeechRun>& runs) {
  std::vector<VADGapHint> gaps;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const int gap = runs[i].chunkRange.lowerBound - runs[i - 1].chunkRange.upperBound;
    if (gap >= 1 && gap * kChunkSeconds >= kStrongGapSeconds)
      gaps.push_back({static_cast<int>(i - 1), static_cast<int>(i), gap * kChunkSeconds});
  }
  return gaps;
}

}  // namespace

bool VADResult::isLikelyBackground() const {
  return speechChunkCount <= 3 && maxSpeechProbability < 0.72f && speechProminenceDb < 5.0f;
}

VADException::VADException(VADError code, std::string detail, const std::string& description)
    : std::runtime_error(description), code_(code), detail_(std::move(detail)) {}

VADException VADException::missingOutput(const std::string& name) {
  return {VADError::missingOutput, name, "The voice activity model gave no output \"" + name + "\"."};
}

VADException VADException::predictionFailed(const std::string& modelError) {
  return {VADError::predictionFailed, modelError, "Voice activity prediction failed: " + modelError};
}

VADException VADException::modelNotFound() {
  return {VADError::modelNotFound, "", "The voice activity model was not found."};
}

float percentile(std::vector<float> values, float p) {
  if (values.empty()) return 0.0f;
  if (values.size() == 1) return values.front();
  std::sort(values.begin(), values.end());
  const float position = static_cast<float>(values.size() - 1) * p;
  const auto lower = static_cast<std::size_t>(position);
  const auto upper = std::min(lower + 1, values.size() - 1);
  return values[lower] + (position - static_cast<float>(lower)) * (values[upper] - values[lower]);
}

VADResult makeVADResult(std::span<const float> samples, std::vector<float> probabilities,
                        const std::vector<float>& chunkRMS, double processingTimeMs) {
  VADResult result;
  result.totalChunkCount = static_cast<int>(probabilities.size());
  result.processingTimeMs = processingTimeMs;
  if (probabilities.empty()) return result;

  std::vector<bool> speech(probabilities.size());
  for (std::size_t k = 0; k < probabilities.size(); ++k) speech[k] = probabilities[k] >= kVADSpeechThreshold;
  result.speechChunkCount = static_cast<int>(std::count(speech.begin(), speech.end(), true));
  result.maxSpeechProbability = *std::max_element(probabilities.begin(), probabilities.end());
  result.noiseFloorRMS = noiseFloor(probabilities, chunkRMS);
  result.speechPeakRMS = speechPeak(probabilities, chunkRMS);
  result.speechProminenceDb =
      20.0f * std::log10((result.speechPeakRMS + 0.000001f) / (result.noiseFloorRMS + 0.000001f));
  result.speechRuns = speechRuns(speech);
  result.strongInteriorGaps = strongGaps(result.speechRuns);

  const auto kept = keptChunks(speech);
  const auto first = std::find(kept.begin(), kept.end(), true);
  if (first != kept.end()) {
    const auto firstChunk = static_cast<std::size_t>(first - kept.begin());
    const auto lastChunk =
        static_cast<std::size_t>(kept.rend() - std::find(kept.rbegin(), kept.rend(), true)) - 1;
    result.keptChunkCount = static_cast<int>(lastChunk - firstChunk + 1);
    const auto begin = firstChunk * kVADChunkSamples;
    const auto end = std::min((lastChunk + 1) * kVADChunkSamples, samples.size());
    result.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                          samples.begin() + static_cast<std::ptrdiff_t>(end));
  }
  result.chunkProbabilities = std::move(probabilities);
  return result;
}

}  // namespace tavrin::pipeline
