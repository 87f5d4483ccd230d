#pragma once
// The streaming audio decoder's side of a synthesis call: its state (the graph's
// "state_i" inputs, zeros at the start of the call and then carried from frame to
// frame through a `GraphState`), and the call that turns one latent into 1920
// samples. One synthesis call's task uses a state at a time.

#include <span>
#include <vector>

#include "speech/foundation/MLModel.h"
#include "speech/synthesis/GraphState.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

// The frame's samples; `state` advances to the model's new arrays. Throws
// PocketTTSException: processingFailed for a missing audio output, contractMismatch
// for one of another shape than a frame (`PocketTtsGraphContract::audioFrameShape`),
// and, through the contract the model store gives the graph, nonFiniteOutput for one that
// holds a NaN or an infinity.
std::vector<float> runMimiDecoder(std::span<const float> latent, GraphState& state,
                                  foundation::MLModel& mimiDecoder);

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
