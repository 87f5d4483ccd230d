#pragma once
// Greedy generation on the decoder-only recogniser's decoder and the text of its ids.
// The decoder's key-value cache is explicit: fresh zeroed tensors per generation, handed
// from pass to pass through two caller-owned buffers that swap roles, never copied per
// token. Pure functions over the models given; the caller runs one at a time.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "speech/asr_decoder/Qwen3AsrModels.h"
#include "speech/asr_decoder/Qwen3RoPE.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::asr_decoder {

struct GenerationResult {
  std::vector<int32_t> ids;  // stop tokens excluded
  // The 512-position cache ended generation before a stop token or the caller's budget.
  bool truncated = false;
};

// One prefill pass over the first `promptLength` embedding rows, then one pass per new
// token, greedily, until a stop token or min(maxNewTokens, 512 − promptLength) tokens.
// Throws generationFailed for an empty prompt or one that leaves the cache no room,
// decoderFailed when the decoder gives no logits or no cache, and the model's errors.
GenerationResult generate(const std::vector<std::vector<float>>& embeddings, int64_t promptLength,
                          int64_t maxNewTokens, foundation::MLModel& decoder, const EmbeddingWeights& table,
                          const Qwen3RoPE& rope, const foundation::AppLogger& logger);

// The ids after the first transcript marker (all of them without one) as byte-level BPE
// pieces, turned back into bytes and read as UTF-8 (their ASCII characters when the bytes
// are not UTF-8), trimmed. Never fails.
std::string decodeTokens(std::span<const int32_t> ids, const std::map<int64_t, std::string>& vocabulary);

}  // namespace vocalframe::asr_decoder
