#pragma once
// A tiny decoder-only recogniser in its model format, written into a folder as
// qwen3_asr_audio_encoder.onnx and qwen3_asr_decoder_stateful.onnx (the embedding table
// and vocabulary are the caller's), with answers the tests work out by hand. Test code only.
// - encoder: mel_input [1, 128, 100] → audio_features [1, 13, 1024], row r holding the
//   mean of mel frames 8r … 8r + 7 (zero beyond frame 99) over all bands;
// - decoder: hidden_states [1, L, 1024], position_cos and position_sin [1, L, 128],
//   attention_mask [1, 1, L, K], key_cache and value_cache [1, 1, 512, 1] → logits
//   [1, 151936], key_cache_out and value_cache_out: the cache with K written at positions
//   K − L … K − 1. The logits peak at 1000 + (filled positions of the incoming key cache)
//   + L, or at the stop token 151645 once that reaches `stopAt`. So with the cache handed
//   on, a prompt of P positions gives 1000 + P, 1000 + P + 1, … up to stopAt − 1.

#include <filesystem>

namespace vocalframe::platform::testing {

void writeTinyQwen3Models(const std::filesystem::path& folder, int stopAt);

}  // namespace vocalframe::platform::testing
