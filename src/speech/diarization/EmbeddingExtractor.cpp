#include "speech/diarization/EmbeddingExtractor.h"

#include <algorithm>
#include <cstring>

#include "speech/diarization/DiarizerError.h"

namespace vocalframe::diarization {
namespace {

// Repeats the first `filled` values of `row` until all `length` are set,
// doubling the copied run each time.
void repeatToFill(float* row, int64_t filled, int64_t length) {
  while (filled >= 1 && filled < length) {
    const int64_t run = std::min(length - filled, filled);
    std::memcpy(row + filled, row, static_cast<std::size_t>(run) * sizeof(float));
    filled += run;
  }
}

}  // namespace

EmbeddingExtractor::EmbeddingExtractor(std::shared_ptr<foundation::MLModel> embeddingModel)
    : wespeakerModel_(std::move(embeddingModel)) {
  logger_.info("EmbeddingExtractor ready with pooled model arrays");
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(
    std::span<const float> audio, const std::vector<std::vector<float>>& masks, float minActivityThreshold) {
  if (masks.empty()) return {};
  if (static_cast<int64_t>(audio.size()) > kWaveformSamples) {
    throwProcessingFailed("Embedding audio of " + std::to_string(audio.size()) + " samples exceeds " +
                          std::to_string(kWaveformSamples));
  }
  const auto frames = static_cast<int64_t>(masks.front().size());
  for (const auto& mask : masks) {
    if (static_cast<int64_t>(mask.size()) != frames) throwProcessingFailed("Masks of unequal length");
  }
  const auto sampleCount = static_cast<int64_t>(audio.size());
  std::vector<float> waveform(static_cast<std::size_t>(kWaveformSamples), 0.0f);
  std::copy(audio.begin(), audio.end(), waveform.begin());
  repeatToFill(waveform.data(), sampleCount, kWaveformSamples);
  // The mask frames that cover the real audio, rounded to the nearest frame.
  const int64_t maskFrames = (frames * sampleCount + kWaveformSamples / 2) / kWaveformSamples;

  std::vector<std::vector<float>> embeddings;
  embeddings.reserve(masks.size());
  std::vector<float> row(static_cast<std::size_t>(frames));
  bool windowSet = false;
  for (const auto& mask : masks) {
    float sum = 0;
    for (float v : mask) sum += v;
    if (sum < minActivityThreshold) {
      embeddings.emplace_back(kEmbeddingSize, 0.0f);
      continue;
    }
    if (!windowSet) wespeakerModel_.setWindow(waveform);
    windowSet = true;
    std::fill(row.begin(), row.end(), 0.0f);
    std::copy_n(mask.begin(), maskFrames, row.begin());
    repeatToFill(row.data(), maskFrames, frames);
    auto embedding = wespeakerModel_.embed(row);
    if (embedding.empty()) embedding.assign(kEmbeddingSize, 0.0f);
    embeddings.push_back(std::move(embedding));
  }
  return embeddings;
}

}  // namespace vocalframe::diarization
