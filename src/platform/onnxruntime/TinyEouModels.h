#pragma once
// A tiny end-of-utterance model set in the public export's contract, written into a folder
// as streaming_encoder.int8.onnx, decoder.int8.onnx and joint_decision.int8.onnx, that
// spells one word per loud chunk and ends the utterance at the first quiet chunk after a
// word, with answers the tests work out by hand. Test code only.
// - encoder: mel [1, 128, F], mel_length [1] int32, cache_last_channel [1, 17, 70, 512],
//   cache_last_time [1, 17, 512, 8], cache_last_channel_len [1] int32 → encoder
//   [1, 512, T] with T = ceil(F / 8), encoder_length [1] int32 = T, and the three caches
//   as "*_next". A chunk is loud when its mean log-mel value is above kTinyEouLoudLevel;
//   each loud chunk raises every cache by one, so all three count the loud chunks before.
//   Channel 0 of every frame is the mean of the three counts (element 0 of each), the
//   other channels the chunk's mean log-mel value;
// - decoder: targets [1, 1] int32, target_length [1] int32, h_in and c_in [1, 1, 640] →
//   "decoder" [1, 640, 1] = (target, h_in[1 …]), h_out = h_in + 1, c_out = c_in + 1;
// - joint, as the model card declares it: encoder [1, 512, T] and decoder [1, 640, U] →
//   token_id [1, T, U] int32, token_prob [1, T, U] and duration [1, T, U] int32 (0): for
//   frame t and step u, with k = encoder[0, t] (loud chunks before), n = decoder[1, u]
//   (tokens emitted so far) and level = encoder[1, t], the word 5 + n when the level is
//   loud and n = k, 1024 (end of utterance) when it is quiet and n > 0, else 1026
//   (blank). So the j-th loud chunk spells word 5 + j exactly when the caches and the
//   decoder state reach the models in turn.

#include <filesystem>

namespace vocalframe::platform::testing {

inline constexpr float kTinyEouLoudLevel = -9.5f;

void writeTinyEouModels(const std::filesystem::path& folder);

}  // namespace vocalframe::platform::testing
