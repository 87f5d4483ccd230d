#include "speech/synthesis/MimiDecoder.h"

#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/SynthesisArrays.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

std::vector<float> runMimiDecoder(std::span<const float> latent, GraphState& state,
                                  foundation::MLModel& mimiDecoder) {
  const foundation::ZeroCopyFeatureProvider result = state.run(
      mimiDecoder,
      {{"latent",
        makeFloatArray({1, 1, PocketTtsConstants::latentDim}, latent.first(PocketTtsConstants::latentDim))}},
      "mimi_decoder");
  return floatsFromMultiArray(requireOutput(result, "audio_frame", "Missing Mimi audio output"),
                              PocketTtsConstants::samplesPerFrame);
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
