#include "speech/synthesis/ModelSteps.h"

#include <algorithm>
#include <string>

#include "speech/foundation/AppLogger.h"
#include "speech/synthesis/SynthesisArrays.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

using foundation::MultiArray;

namespace {

const foundation::AppLogger& modelStepsLogger() {
  static const foundation::AppLogger instance("PocketTtsSynthesizer");
  return instance;
}

constexpr std::size_t kModelDim = PocketTtsConstants::modelDim;
constexpr std::size_t kLatentDim = PocketTtsConstants::latentDim;

// No frames: the prefill's calls feed text embeddings only.
MultiArray emptySequence() { return makeFloatArray({1, 0, static_cast<int64_t>(kLatentDim)}); }

void feed(const MultiArray& textEmbeddings, foundation::MLModel& flowLmMain, GraphState& state) {
  state.run(flowLmMain, {{"sequence", emptySequence()}, {"text_embeddings", textEmbeddings}}, "flow_lm_main");
}

}  // namespace

MultiArray conditionText(const std::vector<int64_t>& ids, foundation::MLModel& textConditioner) {
  const foundation::ZeroCopyFeatureProvider result =
      textConditioner.prediction(foundation::ZeroCopyFeatureProvider({{"token_ids", makeTokenArray(ids)}}));
  return requireOutput(result, "embeddings", "Missing text_conditioner embeddings", "text_conditioner",
                       {1, static_cast<int64_t>(ids.size()), static_cast<int64_t>(kModelDim)});
}

void prefill(std::span<const float> audioPrompt, int promptLength, const MultiArray& textEmbeddings,
             foundation::MLModel& flowLmMain, GraphState& state) {
  const auto rows = static_cast<std::size_t>(std::max(promptLength, 0));
  if (rows > 0) {
    const MultiArray voice = makeFloatArray({1, static_cast<int64_t>(rows), static_cast<int64_t>(kModelDim)},
                                            audioPrompt.first(rows * kModelDim));
    feed(voice, flowLmMain, state);
  }
  const int64_t tokens = textEmbeddings.shape().size() == 3 ? textEmbeddings.shape()[1] : 0;
  if (tokens > 0) feed(textEmbeddings, flowLmMain, state);
  modelStepsLogger().info("Text model prefilled with " + std::to_string(rows) + " voice rows and " +
                          std::to_string(tokens) + " tokens");
}

FlowLMStepResult runFlowLMStep(const MultiArray& sequence, GraphState& state,
                               foundation::MLModel& flowLmMain) {
  const foundation::ZeroCopyFeatureProvider result = state.run(
      flowLmMain,
      {{"sequence", sequence}, {"text_embeddings", makeFloatArray({1, 0, static_cast<int64_t>(kModelDim)})}},
      "flow_lm_main");
  const MultiArray& conditioning = requireOutput(result, "conditioning", "Missing flow_lm_main conditioning",
                                                 "flow_lm_main", {1, static_cast<int64_t>(kModelDim)});
  const float eosLogit = floatsFromMultiArray(
      requireOutput(result, "eos_logit", "Missing flow_lm_main EOS logit", "flow_lm_main", {1, 1}), 1)[0];
  return {conditioning, eosLogit};
}

Velocity runFlowDecoderStep(const MultiArray& conditioning, std::span<const float> latent,
                            foundation::MLModel& flowLmFlow, float s, float t) {
  const foundation::ZeroCopyFeatureProvider result =
      flowLmFlow.prediction(foundation::ZeroCopyFeatureProvider({
          {"c", conditioning},
          {"s", makeFloatArray({1, 1}, std::span(&s, 1))},
          {"t", makeFloatArray({1, 1}, std::span(&t, 1))},
          {"x", makeFloatArray({1, static_cast<int64_t>(kLatentDim)}, latent.first(kLatentDim))},
      }));
  const std::vector<float> values =
      floatsFromMultiArray(requireOutput(result, "flow_dir", "Missing flow_lm_flow direction output",
                                         "flow_lm_flow", {1, static_cast<int64_t>(kLatentDim)}),
                           kLatentDim);
  Velocity velocity{};
  std::copy(values.begin(), values.end(), velocity.begin());
  return velocity;
}

LatentFrame flowDecode(const MultiArray& conditioning, int steps, foundation::MLModel& flowLmFlow,
                       SeededGenerator& generator, float temperature) {
  LatentFrame x = gaussianNoise(generator, temperature);
  const MultiArray c = makeRowArray(conditioning, kModelDim);
  if (steps <= 0) return x;
  const float h = 1.0f / static_cast<float>(steps);
  for (int k = 0; k < steps; ++k) {
    const float s = h * static_cast<float>(k);
    const float t = h * static_cast<float>(k + 1);
    const Velocity v = runFlowDecoderStep(c, x, flowLmFlow, s, t);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] + v[i] * h;
  }
  return x;
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
