#pragma once
// The text model's steps for one chunk: the transformer cache, the prefill that feeds
// it the voice and the chunk's text (cond_step), the step that proposes each new frame
// with its end-of-speech logit (flowlm_step), and the flow decoder that turns the
// proposal and seeded noise into the frame's latent. The caches pass from call to call
// through two sets of arrays the caller owns, one read and one written per call, so
// no step copies them. Runs on the calling synthesis's thread; no locking of its own.

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/MLModel.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/SeededGenerator.h"

namespace vocalframe::synthesis {

class KVCacheState {
 public:
  static constexpr int layers = PocketTtsConstants::transformerLayers;
  using Arrays = std::vector<foundation::MultiArray>;

  // Six zeroed caches of [2, 1, 512, 16, 64] and six positions of [1] holding 0, and
  // the spare set the next call writes into.
  KVCacheState();

  // Back to the fresh state, reusing the arrays.
  void reset();

  const Arrays& caches() const { return caches_; }
  const Arrays& positions() const { return positions_; }
  // Element 0 of layer 0's position, as the model reports it.
  float position() const;

  // The spare arrays, as output backings under the given names.
  void addBackings(std::map<std::string, foundation::MultiArray>& backings,
                   std::span<const char* const> cacheNames, std::span<const char* const> positionNames) const;
  // Takes layer `layer`'s new arrays; the old ones become that layer's spares.
  void adopt(int layer, const foundation::MultiArray& cache, const foundation::MultiArray& position);

 private:
  Arrays caches_;
  Arrays positions_;
  Arrays spareCaches_;
  Arrays sparePositions_;
};

namespace PocketTtsSynthesizer {

struct FlowLMStepResult {
  foundation::MultiArray transformerOutput;  // its first 1024 values are used
  float eosLogit;
};

void runCondStep(const foundation::MultiArray& conditioning, KVCacheState& cache,
                 foundation::MLModel& condStep);

// Resets `cache`, then feeds it the prompt's `promptLength` rows and then each text
// embedding (1024 values each). Throws PocketTTSException and the runtime's errors.
void prefillKVCache(std::span<const float> audioPrompt, int promptLength,
                    const std::vector<std::span<const float>>& textEmbeddings, foundation::MLModel& condStep,
                    KVCacheState& cache);

FlowLMStepResult runFlowLMStep(const foundation::MultiArray& sequence, const foundation::MultiArray& bos,
                               KVCacheState& cache, foundation::MLModel& flowlmStep);

using Velocity = std::array<float, PocketTtsConstants::latentDim>;

// Integrates from σ-scaled noise (σ = √temperature) to time 1 in `steps` Euler steps.
LatentFrame flowDecode(const foundation::MultiArray& transformerOutput, int steps,
                       foundation::MLModel& flowDecoder, SeededGenerator& generator, float temperature);
Velocity runFlowDecoderStep(const foundation::MultiArray& transformer, std::span<const float> latent,
                            foundation::MLModel& flowDecoder, float s, float t);

}  // namespace PocketTtsSynthesizer
}  // namespace vocalframe::synthesis
