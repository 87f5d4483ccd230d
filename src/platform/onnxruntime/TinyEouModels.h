#pragma once
// A tiny end-of-utterance model set in the recogniser's model format, written into a
// folder as streaming_encoder.onnx, decoder.onnx and joint_decision.onnx, with answers
// the tests work out by hand. Test code only.
// - encoder: audio_signal [1, 128, melFrames], audio_length [1] int32, pre_cache
//   [1, 128, preCacheFrames], cache_last_channel [17, 1, 70, 512], cache_last_time
//   [17, 1, 512, 8], cache_last_channel_len [1] int32 → encoded_output
//   [1, 4, encoderFrames] (every value the incoming cache length), new_pre_cache (the
//   last preCacheFrames mel frames), the two caches plus one and the length plus one;
// - decoder: targets [1, 1] int32, target_length [1] int32, h_in and c_in [1, 1, 640] →
//   "decoder" [1, 2, 1] = (target, h_in[0]), h_out = h_in + 1, c_out = c_in + 1;
// - joint: encoder_step [1, 4, 1] and decoder_step [1, 2, 1] → token_id [1] int32:
//   with k = encoder_step[0] (the chunk's number) and n = decoder_step[1] (tokens
//   emitted so far), 1024 (end of utterance) once k ≥ eouFromChunk, else 5 + n when
//   n = k, else 1026 (blank). So chunk k < eouFromChunk emits token 5 + k exactly when
//   both the caches and the decoder state reach the models in turn.

#include <filesystem>

namespace vocalframe::platform::testing {

void writeTinyEouModels(const std::filesystem::path& folder, int melFrames, int preCacheFrames,
                        int encoderFrames, int eouFromChunk);

}  // namespace vocalframe::platform::testing
