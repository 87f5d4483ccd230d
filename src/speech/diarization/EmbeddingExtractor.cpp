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
  logger_.info("EmbeddingExtractor ready with ANE memory optimizer");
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
  using foundation::MultiArrayDataType;
  auto waveform = memoryOptimizer_->createAlignedArray({3, kWaveformSamples}, MultiArrayDataType::float32);
  auto maskArray = memoryOptimizer_->createAlignedArray({3, frames}, MultiArrayDataType::float32);

  const auto sampleCount = static_cast<int64_t>(audio.size());
  memoryOptimizer_->optimizedCopy(audio, waveform, 0, false);
  repeatToFill(waveform.data<float>(), sampleCount, kWaveformSamples);
  // The mask frames that cover the real audio, rounded to the nearest frame.
  const int64_t maskFrames = (frames * sampleCount + kWaveformSamples / 2) / kWaveformSamples;

  std::vector<std::vector<float>> embeddings;
  embeddings.reserve(masks.size());
  for (const auto& mask : masks) {
    float sum = 0;
    for (float v : mask) sum += v;
    if (sum < minActivityThreshold) {
      embeddings.emplace_back(kEmbeddingSize, 0.0f);
      continue;
    }
    float* row = maskArray.data<float>();
    std::fill_n(row, frames, 0.0f);
    std::copy_n(mask.begin(), maskFrames, row);
    repeatToFill(row, maskFrames, frames);
    const auto outputs = wespeakerModel_->prediction(
        foundation::ZeroCopyDiarizerFeatureProvider({{"waveform", waveform}, {"mask", maskArray}}));
    const auto output = outputs.featureValue("embedding");
    std::vector<float> embedding(kEmbeddingSize, 0.0f);
    if (output && output->dataType() == MultiArrayDataType::float32) {
      // Row 0's values come first in row-major order. The contract promises at
      // least 256 of them; a smaller output fills what it has.
      const auto available = std::min<int64_t>(output->count(), kEmbeddingSize);
      for (int64_t i = 0; i < available; ++i)
        embedding[i] = output->data<float>()[output->offsetOfElement(i)];
    }
    embeddings.push_back(std::move(embedding));
  }
  return embeddings;
}

}  // namespace vocalframe::diarization
