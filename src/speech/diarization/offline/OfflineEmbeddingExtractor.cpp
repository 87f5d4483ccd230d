#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"

#include <algorithm>
#include <cmath>

#include "speech/diarization/offline/ModelOutputs.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::TensorDescription;

constexpr const char* kAudio = "audio";
constexpr const char* kFbank = "fbank_features";
constexpr const char* kWeights = "weights";
constexpr const char* kEmbedding = "embedding";

const TensorDescription* find(const std::vector<TensorDescription>& descriptions, const std::string& name) {
  for (const auto& description : descriptions)
    if (description.name == name) return &description;
  return nullptr;
}

std::vector<std::int64_t> ones(std::size_t rank, std::int64_t last) {
  std::vector<std::int64_t> shape(std::max<std::size_t>(rank, 1), 1);
  shape.back() = last;
  return shape;
}

std::string dimensionsText(const std::vector<std::int64_t>& shape) {
  std::string text;
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? "×" : "") + std::to_string(shape[i]);
  return text;
}

}  // namespace

MultiArrayConstraint MultiArrayConstraint::of(const TensorDescription& description) {
  MultiArrayConstraint constraint;
  for (std::int64_t dimension : description.shape)
    constraint.shape.push_back(std::max<std::int64_t>(dimension, 0));
  return constraint;
}

std::int64_t MultiArrayConstraint::preferredInnerDimension(std::int64_t fallback) const {
  if (shape.empty()) return fallback;
  if (shape.back() >= 1) return shape.back();
  if (shape.size() >= 2 && shape[shape.size() - 2] >= 1) return shape[shape.size() - 2];
  return fallback;
}

std::size_t MultiArrayConstraint::declaredRank() const {
  if (!enumeratedShapes.empty() && !enumeratedShapes.front().empty()) return enumeratedShapes.front().size();
  if (!shape.empty()) return shape.size();
  return sizeRanges.size();
}

std::vector<std::int64_t> MultiArrayConstraint::resolvedShape(
    const std::vector<std::int64_t>& defaults) const {
  const auto fill = [&](std::vector<std::int64_t> source) {
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (source[i] < 1) source[i] = defaults.empty() ? 1 : defaults[std::min(i, defaults.size() - 1)];
      source[i] = std::max<std::int64_t>(source[i], 1);
    }
    return source;
  };
  if (!enumeratedShapes.empty() && !enumeratedShapes.front().empty()) return fill(enumeratedShapes.front());
  if (!shape.empty()) return fill(shape);
  if (!sizeRanges.empty()) {
    std::vector<std::int64_t> lower;
    for (const auto& range : sizeRanges) lower.push_back(range.first);
    return fill(lower);
  }
  std::vector<std::int64_t> result = defaults;
  for (std::int64_t& dimension : result) dimension = std::max<std::int64_t>(dimension, 1);
  return result;
}

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<foundation::MLModel> fbankModel,
                                                     std::shared_ptr<foundation::MLModel> embeddingModel,
                                                     PLDATransform pldaTransform,
                                                     OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)),
      embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)),
      config_(std::move(config)),
      logger_("OfflineEmbedding"),
      memoryOptimizer_(std::make_shared<foundation::ANEMemoryOptimizer>()) {
  const auto unusable = [&](const std::string& message) {
    logger_.error(message);
    return OfflineDiarizationException::processingFailed(message);
  };
  const std::int64_t windowSamples = config_.chunkSizeSamples();
  const TensorDescription* audio = find(fbankModel_->inputDescriptions(), kAudio);
  if (audio == nullptr)
    throw unusable("FBANK model is missing `audio` multiarray input; required for offline pipeline");
  const MultiArrayConstraint audioConstraint = MultiArrayConstraint::of(*audio);
  audioSampleCount_ = std::max<std::int64_t>(
      1, std::min(audioConstraint.preferredInnerDimension(windowSamples), windowSamples));
  fbankInputShape_ = audioConstraint.resolvedShape(
      ones(std::max<std::size_t>(3, audioConstraint.declaredRank()), audioSampleCount_));
  if (find(fbankModel_->outputDescriptions(), kFbank) == nullptr)
    throw unusable("FBANK model missing `fbank_features` multiarray output");
  if (find(embeddingModel_->inputDescriptions(), kFbank) == nullptr)
    throw unusable("Embedding model missing `fbank_features` multiarray input");
  const TensorDescription* weights = find(embeddingModel_->inputDescriptions(), kWeights);
  if (weights == nullptr) throw unusable("Embedding model missing `weights` multiarray input");
  const MultiArrayConstraint weightConstraint = MultiArrayConstraint::of(*weights);
  weightFrameCount_ =
      std::max<std::int64_t>(1, weightConstraint.preferredInnerDimension(kDefaultWeightFrames));
  weightInputShape_ = weightConstraint.resolvedShape(
      ones(std::max<std::size_t>(2, weightConstraint.declaredRank()), weightFrameCount_));
  modelBatchLimit_ = std::max<std::int64_t>(1, std::min<std::int64_t>(config_.embedding.batchSize, 32));
  if (find(embeddingModel_->outputDescriptions(), kEmbedding) == nullptr)
    throw unusable("Embedding model missing `embedding` multiarray output");
  logger_.debug(std::string("Offline embedding configured with FBANK input ") + kAudio + "[" +
                dimensionsText(fbankInputShape_) + "] → " + kFbank + "; embedding consumes " + kFbank +
                " + " + kWeights + "[" + dimensionsText(weightInputShape_) +
                "] (frames=" + std::to_string(weightFrameCount_) +
                "), maxBatch=" + std::to_string(modelBatchLimit_) + ", output=" + kEmbedding);
}

std::vector<MultiArray> OfflineEmbeddingExtractor::runFbankBatch(const std::vector<MultiArray>& audio) const {
  std::vector<MultiArray> features;
  // One run per window: the runtime has no batch prediction.
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const auto prediction =
        fbankModel_->prediction(foundation::ZeroCopyDiarizerFeatureProvider({{kAudio, audio[i]}}));
    features.push_back(float32Output(
        prediction, kFbank,
        std::string("FBANK model missing ") + kFbank + " output at batch index " + std::to_string(i)));
  }
  return features;
}

std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(const MultiArray& fbank,
                                                                const MultiArray& weights) const {
  const auto prediction = embeddingModel_->prediction(
      foundation::ZeroCopyDiarizerFeatureProvider({{kFbank, fbank}, {kWeights, weights}}));
  const MultiArray embedding =
      float32Output(prediction, kEmbedding, std::string("Embedding model missing ") + kEmbedding + " output");
  return std::vector<float>(embedding.data<float>(), embedding.data<float>() + embedding.count());
}

MultiArray OfflineEmbeddingExtractor::makeWeightsArray(const std::vector<float>& mask) const {
  MultiArray array = memoryOptimizer_->createAlignedArray(weightInputShape_, MultiArrayDataType::float32);
  const auto n =
      std::min<std::int64_t>({weightFrameCount_, static_cast<std::int64_t>(mask.size()), array.count()});
  std::copy_n(mask.begin(), n, array.data<float>());
  return array;
}

void OfflineEmbeddingExtractor::warmUp() const {
  const MultiArray audio =
      memoryOptimizer_->createAlignedArray(fbankInputShape_, MultiArrayDataType::float32);
  const std::vector<MultiArray> features = runFbankBatch({audio});
  if (features.empty()) throw OfflineDiarizationException::processingFailed("FBANK model produced no output");
  runEmbeddingModel(features.front(),
                    makeWeightsArray(std::vector<float>(static_cast<std::size_t>(weightFrameCount_), 0.0f)));
}

std::vector<float> OfflineEmbeddingExtractor::resampleMask(const std::vector<float>& mask,
                                                           std::size_t length) {
  if (mask.size() == length || mask.empty()) return mask;
  const auto n = static_cast<float>(mask.size());
  const float ratio = static_cast<float>(length) / n;
  std::vector<float> resampled(length);
  for (std::size_t i = 0; i < length; ++i) {
    float p = (static_cast<float>(i) + 0.5f) / ratio - 0.5f;
    p = std::max(std::min(p, n - 1), 0.0f);
    const auto lower = static_cast<std::size_t>(std::floor(p));
    const std::size_t upper = std::min(lower + 1, mask.size() - 1);
    const float w = p - static_cast<float>(lower);
    resampled[i] = mask[lower] * (1 - w) + mask[upper] * w;
  }
  return resampled;
}

}  // namespace vocalframe::diarization::offline
