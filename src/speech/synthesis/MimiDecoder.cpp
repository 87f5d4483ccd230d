#include "speech/synthesis/MimiDecoder.h"

#include "speech/synthesis/PocketTTSError.h"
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
  const foundation::MultiArray& audio = requireOutput(result, "audio_frame", "Missing Mimi audio output");
  // One latent is one frame: more samples are no frame of this model's, and are not cut to one.
  if (audio.count() > PocketTtsConstants::samplesPerFrame) {
    throw PocketTTSException::processingFailed(
        "Mimi audio output holds " + std::to_string(audio.count()) + " samples, more than the frame of " +
        std::to_string(PocketTtsConstants::samplesPerFrame) + " a latent decodes to");
  }
  return floatsFromMultiArray(audio, PocketTtsConstants::samplesPerFrame);
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
