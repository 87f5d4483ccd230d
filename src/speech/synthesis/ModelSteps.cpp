#include "speech/synthesis/ModelSteps.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "speech/foundation/AppLogger.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/SynthesisArrays.h"

namespace vocalframe::synthesis {

using foundation::MultiArray;

namespace {

const std::vector<int64_t> kCacheShape{2, 1, PocketTtsConstants::kvCacheLength, 16, 64};
const std::vector<int64_t> kPositionShape{1};

constexpr std::array<const char*, KVCacheState::layers> kCacheOutputs{
    "new_cache_1_internal_tensor_assign_2", "new_cache_3_internal_tensor_assign_2",
    "new_cache_5_internal_tensor_assign_2", "new_cache_7_internal_tensor_assign_2",
    "new_cache_9_internal_tensor_assign_2", "new_cache_internal_tensor_assign_2"};
constexpr std::array<const char*, KVCacheState::layers> kCondStepPositionOutputs{
    "var_445", "var_864", "var_1283", "var_1702", "var_2121", "var_2365"};
constexpr std::array<const char*, KVCacheState::layers> kFlowLMPositionOutputs{
    "var_458", "var_877", "var_1296", "var_1715", "var_2134", "var_2553"};

void zero(const MultiArray& array) {
  std::memset(array.dataPointer(), 0, static_cast<std::size_t>(array.count()) * sizeof(float));
}

// The cache and position inputs of every layer, beside `inputs`.
void addCacheInputs(std::map<std::string, MultiArray>& inputs, const KVCacheState& cache) {
  for (int i = 0; i < KVCacheState::layers; ++i) {
    inputs.insert_or_assign("cache" + std::to_string(i), cache.caches()[static_cast<std::size_t>(i)]);
    inputs.insert_or_assign("position" + std::to_string(i), cache.positions()[static_cast<std::size_t>(i)]);
  }
}

// Runs a step of the text model and takes its new caches and positions, layer by layer.
foundation::ZeroCopyFeatureProvider runCacheStep(
    foundation::MLModel& model, std::map<std::string, MultiArray> inputs, KVCacheState& cache,
    const std::array<const char*, KVCacheState::layers>& positionNames, const std::string& modelName,
    const std::function<void(const foundation::ZeroCopyFeatureProvider&)>& beforeCaches) {
  addCacheInputs(inputs, cache);
  foundation::PredictionOptions options;
  cache.addBackings(options.outputBackings, kCacheOutputs, positionNames);
  foundation::ZeroCopyFeatureProvider result =
      model.prediction(foundation::ZeroCopyFeatureProvider(std::move(inputs)), options);
  if (beforeCaches) beforeCaches(result);
  for (int i = 0; i < KVCacheState::layers; ++i) {
    const std::string cacheName = kCacheOutputs[static_cast<std::size_t>(i)];
    const std::string positionName = positionNames[static_cast<std::size_t>(i)];
    const MultiArray& newCache = PocketTtsSynthesizer::requireOutput(
        result, cacheName, "Missing " + modelName + " cache output: " + cacheName);
    const MultiArray& newPosition = PocketTtsSynthesizer::requireOutput(
        result, positionName, "Missing " + modelName + " position output: " + positionName);
    cache.adopt(i, newCache, newPosition);
  }
  return result;
}

}  // namespace

KVCacheState::KVCacheState() {
  for (int i = 0; i < layers; ++i) {
    caches_.push_back(PocketTtsSynthesizer::makeFloatArray(kCacheShape));
    positions_.push_back(PocketTtsSynthesizer::makeFloatArray(kPositionShape));
    spareCaches_.push_back(PocketTtsSynthesizer::makeFloatArray(kCacheShape));
    sparePositions_.push_back(PocketTtsSynthesizer::makeFloatArray(kPositionShape));
  }
}

void KVCacheState::reset() {
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    zero(caches_[i]);
    zero(positions_[i]);
  }
}

float KVCacheState::position() const {
  return PocketTtsSynthesizer::floatsFromMultiArray(positions_[0], 1)[0];
}

void KVCacheState::addBackings(std::map<std::string, MultiArray>& backings,
                               std::span<const char* const> cacheNames,
                               std::span<const char* const> positionNames) const {
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    backings.insert_or_assign(cacheNames[i], spareCaches_[i]);
    backings.insert_or_assign(positionNames[i], sparePositions_[i]);
  }
}

void KVCacheState::adopt(int layer, const MultiArray& cache, const MultiArray& position) {
  const auto i = static_cast<std::size_t>(layer);
  // The spares were written; what was read becomes the next call's spares.
  spareCaches_[i] = std::exchange(caches_[i], cache);
  sparePositions_[i] = std::exchange(positions_[i], position);
}

namespace PocketTtsSynthesizer {
namespace {

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("PocketTtsSynthesizer");
  return instance;
}

constexpr std::size_t kModelDim = PocketTtsConstants::modelDim;
constexpr std::size_t kLatentDim = PocketTtsConstants::latentDim;

}  // namespace

void runCondStep(const MultiArray& conditioning, KVCacheState& cache, foundation::MLModel& condStep) {
  runCacheStep(condStep, {{"conditioning", conditioning}}, cache, kCondStepPositionOutputs, "cond_step", {});
}

void prefillKVCache(std::span<const float> audioPrompt, int promptLength,
                    const std::vector<std::span<const float>>& textEmbeddings, foundation::MLModel& condStep,
                    KVCacheState& cache) {
  cache.reset();
  for (std::size_t row = 0; row < static_cast<std::size_t>(std::max(promptLength, 0)); ++row) {
    runCondStep(makeConditioningArray(audioPrompt, row * kModelDim, kModelDim), cache, condStep);
  }
  for (const std::span<const float> embedding : textEmbeddings) {
    runCondStep(makeConditioningArray(embedding, 0, kModelDim), cache, condStep);
  }
  logger().info("KV cache prefilled to position " + std::to_string(static_cast<long long>(cache.position())));
}

FlowLMStepResult runFlowLMStep(const MultiArray& sequence, const MultiArray& bos, KVCacheState& cache,
                               foundation::MLModel& flowlmStep) {
  std::optional<MultiArray> transformerOutput;
  float eosLogit = 0;
  runCacheStep(flowlmStep, {{"sequence", sequence}, {"bos_emb", bos}}, cache, kFlowLMPositionOutputs,
               "flowlm_step", [&](const foundation::ZeroCopyFeatureProvider& result) {
                 transformerOutput = requireOutput(result, "input", "Missing flowlm_step transformer output");
                 eosLogit = floatsFromMultiArray(
                     requireOutput(result, "var_2582", "Missing flowlm_step EOS logit"), 1)[0];
               });
  return {*transformerOutput, eosLogit};
}

Velocity runFlowDecoderStep(const MultiArray& transformer, std::span<const float> latent,
                            foundation::MLModel& flowDecoder, float s, float t) {
  const foundation::ZeroCopyFeatureProvider result =
      flowDecoder.prediction(foundation::ZeroCopyFeatureProvider({
          {"transformer_out", transformer},
          {"latent", makeFloatArray({1, static_cast<int64_t>(kLatentDim)}, latent.first(kLatentDim))},
          {"s", makeFloatArray({1, 1}, std::span(&s, 1))},
          {"t", makeFloatArray({1, 1}, std::span(&t, 1))},
      }));
  // The velocity is the model's one output, whatever its name.
  const auto& outputs = flowDecoder.outputDescriptions();
  if (outputs.empty() || !result.features().contains(outputs.front().name)) {
    throw PocketTTSException::processingFailed("Missing flow decoder velocity output");
  }
  const std::vector<float> values =
      floatsFromMultiArray(result.features().at(outputs.front().name), kLatentDim);
  Velocity velocity{};
  std::copy(values.begin(), values.end(), velocity.begin());
  return velocity;
}

LatentFrame flowDecode(const MultiArray& transformerOutput, int steps, foundation::MLModel& flowDecoder,
                       SeededGenerator& generator, float temperature) {
  LatentFrame x = gaussianNoise(generator, temperature);
  const MultiArray transformer = makeRowArray(transformerOutput, kModelDim);
  if (steps <= 0) return x;
  const float h = 1.0f / static_cast<float>(steps);
  for (int k = 0; k < steps; ++k) {
    const float s = h * static_cast<float>(k);
    const float t = h * static_cast<float>(k + 1);
    const Velocity v = runFlowDecoderStep(transformer, x, flowDecoder, s, t);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] + v[i] * h;
  }
  return x;
}

}  // namespace PocketTtsSynthesizer
}  // namespace vocalframe::synthesis
