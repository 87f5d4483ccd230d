#pragma once
// The streaming audio decoder's side of a synthesis call: its 26 named state arrays,
// read first from the repository's manifest and raw state files, then carried from
// frame to frame (each call's outputs become the next call's inputs, through two sets
// of arrays so that nothing is copied), and the call that turns one latent into 1920
// samples. One synthesis call's task uses a state at a time.

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "speech/foundation/MLModel.h"

namespace vocalframe::synthesis {

struct MimiDecoderState {
  std::map<std::string, foundation::MultiArray> arrays;
  // Arrays the next call writes the new states into, by state name.
  std::map<std::string, foundation::MultiArray> spares;
};

namespace PocketTtsSynthesizer {

// Each state name with the decoder output that replaces it after a call, in the order
// they are taken.
std::span<const std::pair<const char*, const char*>> mimiStateHandOver();

// Throws PocketTTSException (processingFailed) for a manifest without a usable
// "mimi_init_state" object or a state whose byte count exceeds its file or its shape;
// the file system's and the JSON reader's errors pass through.
MimiDecoderState loadMimiInitialState(const std::filesystem::path& repository);

// The frame's samples; `state` advances to the model's new arrays.
std::vector<float> runMimiDecoder(std::span<const float> latent, MimiDecoderState& state,
                                  foundation::MLModel& mimiDecoder);

}  // namespace PocketTtsSynthesizer
}  // namespace vocalframe::synthesis
