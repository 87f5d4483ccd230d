#include "pipeline/VADProcessor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace tavrin::pipeline {

namespace {

float rootMeanSquare(std::span<const float> samples) {
  double sum = 0;
  for (const float sample : samples) sum += static_cast<double>(sample) * sample;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

}  // namespace

VADProcessor::VADProcessor(Predict predict) : predict_(std::move(predict)) {}

void VADProcessor::forEachChunk(std::span<const float> samples,
                                const std::function<void(std::size_t, float)>& onChunk) {
  std::array<float, kVADStateSize> hidden{}, cell{};
  std::vector<float> input(kVADContextSamples, 0.0f);
  input.reserve(kVADModelInputSamples);
  for (std::size_t start = 0, index = 0; start < samples.size(); start += kVADChunkSamples, ++index) {
    const auto chunk = samples.subspan(start, std::min(kVADChunkSamples, samples.size() - start));
    input.resize(kVADContextSamples);
    input.insert(input.end(), chunk.begin(), chunk.end());
    const float probability = predict_(input, hidden, cell);
    // The next context is the chunk's last 64 samples (only the last chunk can be shorter).
    std::copy(input.end() - kVADContextSamples, input.end(), input.begin());
    onChunk(index, probability);
  }
}

VADResult VADProcessor::process(std::span<const float> samples) {
  const auto start = std::chrono::steady_clock::now();
  if (samples.empty()) return {};
  std::vector<float> probabilities, chunkRMS;
  const auto chunks = (samples.size() + kVADChunkSamples - 1) / kVADChunkSamples;
  probabilities.reserve(chunks);
  chunkRMS.reserve(chunks);
  forEachChunk(samples, [&](std::size_t index, float probability) {
    probabilities.push_back(probability);
    chunkRMS.push_back(rootMeanSquare(samples.subspan(
        index * kVADChunkSamples, std::min(kVADChunkSamples, samples.size() - index * kVADChunkSamples))));
  });
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return makeVADResult(samples, std::move(probabilities), chunkRMS, elapsed.count());
}

VADProbeResult VADProcessor::probe(std::span<const float> samples) {
  VADProbeResult result;
  forEachChunk(samples, [&](std::size_t, float probability) {
    ++result.totalChunkCount;
    if (probability >= kVADSpeechThreshold) ++result.speechChunkCount;
    result.maxProbability = std::max(result.maxProbability, probability);
  });
  return result;
}

}  // namespace tavrin::pipeline
