#pragma once
// Tiny stand-ins for the synthesis models, under their feature names, whose results
// tests work out in closed form:
// - cond_step and flowlm_step write into each layer's cache at its position
//   (cond_step the conditioning's first value, flowlm_step 1) and advance every
//   position by one; flowlm_step's transformer output is its position and its
//   end-of-speech logit is position − `eosPosition` − 4, so it passes −4 once the
//   position exceeds `eosPosition`;
// - the flow decoder's velocity is `velocity` everywhere;
// - the Mimi decoder echoes its latent (1920 samples: the 32 values 60 times) and
//   advances each renamed state by one (states whose output keeps their name pass
//   through);
// - the Mimi encoder gives per 1920 samples one frame of 1024 copies of their mean.
// Test code only.

#include <filesystem>

namespace vocalframe::platform::testing {

void writeTinyCondStep(const std::filesystem::path& file);
void writeTinyFlowLMStep(const std::filesystem::path& file, float eosPosition);
void writeTinyFlowDecoder(const std::filesystem::path& file, float velocity);
void writeTinyMimiDecoder(const std::filesystem::path& file);
void writeTinyMimiEncoder(const std::filesystem::path& file);

}  // namespace vocalframe::platform::testing
