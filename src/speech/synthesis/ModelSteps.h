#pragma once
// The text model's steps for one chunk: the text conditioner that turns the chunk's
// token ids into embeddings, the prefill that feeds the text model the voice and then
// those embeddings (its outputs unused, its state kept), the step that proposes each
// new frame with its end-of-speech logit, and the flow net integration that turns the
// proposal and seeded noise into the frame's latent. The text model's state passes
// from call to call through a `GraphState` the caller owns. An output (other than a state)
// that holds a NaN or an infinity throws PocketTTSException (nonFiniteOutput) naming the
// graph and the output, through the contract the model store gives each graph. Runs on the calling
// synthesis's thread; no locking of its own.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/MLModel.h"
#include "speech/synthesis/GraphState.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/SeededGenerator.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

struct FlowLMStepResult {
  foundation::MultiArray conditioning;  // [1, 1024]
  float eosLogit;
};

// [1, ids, 1024] from the text conditioner. Throws PocketTTSException and the runtime's errors.
foundation::MultiArray conditionText(const std::vector<int64_t>& ids, foundation::MLModel& textConditioner);

// Feeds `state` the voice's `promptLength` rows of 1024 values, then `textEmbeddings`
// ([1, tokens, 1024]; a call with no tokens is left out). Throws PocketTTSException
// and the runtime's errors.
void prefill(std::span<const float> audioPrompt, int promptLength,
             const foundation::MultiArray& textEmbeddings, foundation::MLModel& flowLmMain,
             GraphState& state);

// One frame's proposal for `sequence` ([1, 1, 32]; not-a-number rows mean the start).
FlowLMStepResult runFlowLMStep(const foundation::MultiArray& sequence, GraphState& state,
                               foundation::MLModel& flowLmMain);

using Velocity = std::array<float, PocketTtsConstants::latentDim>;

// Integrates from σ-scaled noise (σ = √temperature) to time 1 in `steps` Euler steps.
LatentFrame flowDecode(const foundation::MultiArray& conditioning, int steps, foundation::MLModel& flowLmFlow,
                       SeededGenerator& generator, float temperature);
Velocity runFlowDecoderStep(const foundation::MultiArray& conditioning, std::span<const float> latent,
                            foundation::MLModel& flowLmFlow, float s, float t);

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
