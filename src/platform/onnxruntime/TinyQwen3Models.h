#pragma once
// A tiny decoder-only recogniser in its public release's contract, written into a folder
// as conv_frontend.onnx, encoder.int8.onnx and decoder.int8.onnx (the tokenizer's folder
// is the caller's), with answers the tests work out by hand. Test code only.
// - front end: input_features [1, T, 128] → conv_output [1, ⌈T / 8⌉, 896] (three stride-2
//   average pools over time of the band means);
// - encoder: conv_output and feature_attention_mask (bool) [1, R] → audio_features
//   [1, R, 1024], each row its input row's mean where the mask is true, else zero;
// - decoder: input_ids [1, S], audio_features [1, A, 1024], attention_mask [1, S],
//   cache_position [S], past_key_0, past_value_0, past_key_1, past_value_1 [1, 512, 2, 4]
//   → logits [1, S, 151936] and present_key_0 … present_value_1 [1, S, 2, 4]: the rows of
//   position p hold p + 1 for keys and −(p + 1) for values. As the published decoder, every
//   pass gathers each placeholder's audio row (at its rank among the placeholders, clamped
//   to [0, A − 1]) from audio_features, so a pass with no audio rows fails in the runtime.
//   Every row of the logits peaks at 1000 + F + Σ attention_mask (+ placeholders 151676
//   among the ids − A, on a pass that holds placeholders), where F counts
//   the positions p whose first key of layer 0 is p + 1 and first value of layer 1 is
//   −(p + 1), or at the stop token 151645 once that reaches `stopAt`. So with the rows
//   written at their positions, a prompt of P ids with its A audio rows gives 1000 + P,
//   1000 + P + 1, … up to stopAt − 1.

#include <filesystem>
#include <string>

namespace vocalframe::platform::testing {

// `cachePositionName` renames the decoder's position input, for a set that is not in the contract.
void writeTinyQwen3Models(const std::filesystem::path& folder, int stopAt,
                          const std::string& cachePositionName = "cache_position");

}  // namespace vocalframe::platform::testing
