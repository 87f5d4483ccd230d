#include "speech/diarization/SpeakerEmbeddingModel.h"

#include <algorithm>

#include "speech/foundation/GraphContract.h"

namespace vocalframe::diarization {

void SpeakerEmbeddingModel::checkContract(const foundation::MLModel& model, const std::string& file) {
  using foundation::TensorElementType;
  const auto& feats = foundation::declaredTensor(model.inputDescriptions(), file, "input", kInput);
  foundation::checkTensor(feats, file, TensorElementType::float32, 3);
  foundation::checkDimension(feats, file, 2, KaldiFbank::kBands, "filter-bank bands");
  const auto& embs = foundation::declaredTensor(model.outputDescriptions(), file, "output", kOutput);
  foundation::checkTensor(embs, file, TensorElementType::float32, 2);
  foundation::checkDimension(embs, file, 1, static_cast<std::int64_t>(kEmbeddingSize), "embedding values");
}

SpeakerEmbeddingModel::SpeakerEmbeddingModel(std::shared_ptr<foundation::MLModel> model)
    : model_(std::move(model)) {}

void SpeakerEmbeddingModel::setWindow(std::span<const float> samples) {
  features_ = fbank_.compute(samples);
  KaldiFbank::subtractMean(features_);
  windowSamples_ = samples.size();
}

std::vector<float> SpeakerEmbeddingModel::embed(std::span<const float> mask) {
  const std::size_t frames = windowFrames();
  std::vector<std::size_t> kept;
  for (std::size_t t = 0; t < frames && !mask.empty(); ++t) {
    const std::size_t centre = t * KaldiFbank::kFrameShift + KaldiFbank::kFrameLength / 2;
    const std::size_t m = std::min(mask.size() - 1, centre * mask.size() / windowSamples_);
    if (mask[m] >= kMaskThreshold) kept.push_back(t);
  }
  if (kept.empty()) return {};
  const auto count = static_cast<std::int64_t>(kept.size());
  auto input = memoryOptimizer_.createAlignedArray({1, count, KaldiFbank::kBands},
                                                   foundation::MultiArrayDataType::float32);
  // Aligned arrays may pad their rows: frame i starts at its stride.
  for (std::size_t i = 0; i < kept.size(); ++i)
    std::copy_n(features_.begin() + static_cast<std::ptrdiff_t>(kept[i] * KaldiFbank::kBands),
                KaldiFbank::kBands, input.data<float>() + static_cast<std::int64_t>(i) * input.strides()[1]);
  const auto outputs = model_->prediction(foundation::ZeroCopyDiarizerFeatureProvider({{kInput, input}}));
  const auto output = outputs.featureValue(kOutput);
  std::vector<float> embedding(kEmbeddingSize, 0.0f);
  if (output && output->dataType() == foundation::MultiArrayDataType::float32 && output->isDense()) {
    const auto available = std::min<std::int64_t>(output->count(), static_cast<std::int64_t>(kEmbeddingSize));
    std::copy_n(output->data<float>(), available, embedding.begin());
  }
  return embedding;
}

}  // namespace vocalframe::diarization
