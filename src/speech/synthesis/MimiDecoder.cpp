#include "speech/synthesis/MimiDecoder.h"

#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/PocketTtsGraphContract.h"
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
  // One latent is one frame, at whatever rank the graph gives it; an output of any other
  // shape is refused, never cut or padded to a frame.
  requireShape(audio, "mimi_decoder", "audio_frame",
               PocketTtsGraphContract::audioFrameShape(audio.shape().size()));
  return floatsFromMultiArray(audio, PocketTtsConstants::samplesPerFrame);
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
