#pragma once
// What the recogniser relies on in each graph of its public release, checked when the
// graphs load so that another file fails there, with its name and the mismatch, never
// deep in a transcription. Each check throws `Qwen3AsrException::modelMismatch`.
// Pure functions; any thread.
// - front end: one input float32 [1, frames, 128] of mel frames, one output float32
//   [1, rows, width];
// - encoder: those rows and "feature_attention_mask" bool [1, rows] in, "audio_features"
//   float32 [1, rows, features] out;
// - decoder: "input_ids" int64 [1, S], "audio_features" float32 [1, A, features],
//   "attention_mask" int64 [1, S], "cache_position" int64 [S], then the caches; "logits"
//   float32 [1, S, vocabulary] first among the outputs, then one output per cache.

#include <cstdint>
#include <string>

#include "speech/asr_decoder/Qwen3AsrModels.h"

namespace vocalframe::asr_decoder {

// The width of the front end's rows (negative when the graph leaves it free).
int64_t checkConvFrontend(const foundation::MLModel& model, const std::string& file);
// The width of the encoder's feature rows (negative when free).
int64_t checkEncoder(const foundation::MLModel& model, const std::string& file, int64_t rowWidth);
Qwen3DecoderCaches checkDecoder(const foundation::MLModel& model, const std::string& file,
                                int64_t featureWidth);

}  // namespace vocalframe::asr_decoder
