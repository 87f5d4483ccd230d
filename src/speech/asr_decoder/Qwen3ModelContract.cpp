#include "speech/asr_decoder/Qwen3ModelContract.h"

#include <algorithm>

#include "speech/asr_decoder/Qwen3AsrConfig.h"
#include "speech/foundation/GraphContract.h"

namespace vocalframe::asr_decoder {

namespace {

using foundation::declaredTensor;
using foundation::GraphContractMismatch;
using foundation::requireDimension;
using foundation::requireTensor;
using foundation::TensorDescription;
using foundation::TensorElementType;

constexpr const char* kMaskName = "feature_attention_mask";
constexpr const char* kFeaturesName = "audio_features";
constexpr const char* kDecoderInputs[] = {"input_ids", kFeaturesName, "attention_mask", "cache_position"};

template <typename Check>
auto translated(Check&& check) {
  try {
    return check();
  } catch (const GraphContractMismatch& mismatch) {
    throw Qwen3AsrException::modelMismatch(mismatch.what());
  }
}

void requireCount(const std::vector<TensorDescription>& tensors, const std::string& file, const char* kind,
                  std::size_t count) {
  if (tensors.size() != count) {
    throw GraphContractMismatch(file + " has " + std::to_string(tensors.size()) + " " + kind + "s, not " +
                                std::to_string(count));
  }
}

// Widths that both graphs fix must agree; a free one takes any.
void requireSameWidth(const TensorDescription& tensor, const std::string& file, int64_t width,
                      const std::string& what) {
  if (width >= 0) requireDimension(tensor, file, 2, width, what);
}

void requireFixedCache(const TensorDescription& cache, const std::string& file) {
  if (cache.elementType != TensorElementType::float32 && cache.elementType != TensorElementType::float16) {
    throw GraphContractMismatch(file + ": cache \"" + cache.name + "\" is " +
                                std::string(foundation::name(cache.elementType)) +
                                ", not float32 or float16");
  }
  const bool fixed = cache.shape.size() >= 2 &&
                     std::all_of(cache.shape.begin() + 1, cache.shape.end(), [](int64_t d) { return d > 0; });
  if (!fixed)
    throw GraphContractMismatch(file + ": cache \"" + cache.name + "\" has no fixed size past its batch");
  requireDimension(cache, file, 0, 1, "as its batch");
}

// An output that answers `cache`: its type, its rank and the cache's dimensions past the positions.
void requireDelta(const TensorDescription& delta, const TensorDescription& cache, const std::string& file) {
  requireTensor(delta, file, cache.elementType, cache.shape.size());
  for (std::size_t axis = 2; axis < cache.shape.size(); ++axis)
    requireDimension(delta, file, axis, cache.shape[axis],
                     "at axis " + std::to_string(axis) + " (its cache's)");
}

}  // namespace

int64_t checkConvFrontend(const foundation::MLModel& model, const std::string& file) {
  return translated([&] {
    requireCount(model.inputDescriptions(), file, "input", 1);
    requireCount(model.outputDescriptions(), file, "output", 1);
    const auto& frames = model.inputDescriptions()[0];
    requireTensor(frames, file, TensorElementType::float32, 3);
    requireDimension(frames, file, 2, Qwen3AsrConfig::numMelBins, "mel bands");
    const auto& rows = model.outputDescriptions()[0];
    requireTensor(rows, file, TensorElementType::float32, 3);
    return rows.shape[2];
  });
}

int64_t checkEncoder(const foundation::MLModel& model, const std::string& file, int64_t rowWidth) {
  return translated([&] {
    const auto& inputs = model.inputDescriptions();
    requireCount(inputs, file, "input", 2);
    requireTensor(declaredTensor(inputs, file, "input", kMaskName), file, TensorElementType::boolean, 2);
    const auto& rows = inputs[0].name == kMaskName ? inputs[1] : inputs[0];
    requireTensor(rows, file, TensorElementType::float32, 3);
    requireSameWidth(rows, file, rowWidth, "values per row (the front end gives the other)");
    const auto& features = declaredTensor(model.outputDescriptions(), file, "output", kFeaturesName);
    requireTensor(features, file, TensorElementType::float32, 3);
    return features.shape[2];
  });
}

Qwen3DecoderCaches checkDecoder(const foundation::MLModel& model, const std::string& file,
                                int64_t featureWidth) {
  return translated([&] {
    const auto& inputs = model.inputDescriptions();
    const auto& outputs = model.outputDescriptions();
    const TensorElementType types[] = {TensorElementType::int64, TensorElementType::float32,
                                       TensorElementType::int64, TensorElementType::int64};
    const std::size_t ranks[] = {2, 3, 2, 1};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& input = declaredTensor(inputs, file, "input", kDecoderInputs[i]);
      requireTensor(input, file, types[i], ranks[i]);
      if (input.name != inputs[i].name)
        throw GraphContractMismatch(file + ": input " + std::to_string(i) + " is \"" + inputs[i].name +
                                    "\", not \"" + kDecoderInputs[i] + "\"");
    }
    requireSameWidth(inputs[1], file, featureWidth, "values per row (the encoder gives the other)");
    if (outputs.empty() || outputs[0].name != "logits")
      throw GraphContractMismatch(file + ": the first output is not \"logits\"");
    requireTensor(outputs[0], file, TensorElementType::float32, 3);
    requireDimension(outputs[0], file, 2, Qwen3AsrConfig::vocabSize, "tokens");
    const std::size_t cacheCount = inputs.size() - 4;
    if (cacheCount == 0 || cacheCount % 2 != 0 || outputs.size() != cacheCount + 1) {
      throw GraphContractMismatch(file + " has " + std::to_string(cacheCount) + " cache inputs and " +
                                  std::to_string(outputs.size() - 1) +
                                  " outputs beside \"logits\", not a key and a value per layer for each");
    }
    Qwen3DecoderCaches caches;
    const TensorDescription& first = inputs[4];
    requireFixedCache(first, file);
    caches.elementType = first.elementType;
    caches.shape = first.shape;
    caches.shape[0] = 1;
    caches.capacity = caches.shape[1];
    for (std::size_t c = 0; c < cacheCount; ++c) {
      const TensorDescription& cache = inputs[4 + c];
      requireFixedCache(cache, file);
      requireTensor(cache, file, first.elementType, first.shape.size());
      for (std::size_t axis = 1; axis < first.shape.size(); ++axis)
        requireDimension(cache, file, axis, first.shape[axis],
                         "at axis " + std::to_string(axis) + " (the first cache's)");
      requireDelta(outputs[1 + c], cache, file);
      caches.inputNames.push_back(cache.name);
      caches.outputNames.push_back(outputs[1 + c].name);
    }
    // The caches are zero-filled at load: their declared sizes must stay within the cap.
    std::vector<foundation::DeclaredArray> cacheArrays;
    for (const std::string& name : caches.inputNames)
      cacheArrays.push_back({name, caches.elementType, caches.shape});
    foundation::requireBoundedArrays(cacheArrays, file);
    return caches;
  });
}

}  // namespace vocalframe::asr_decoder
