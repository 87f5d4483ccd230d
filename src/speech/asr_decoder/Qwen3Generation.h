#pragma once
// Greedy generation on the decoder-only recogniser's decoder and the text of its ids.
// The decoder embeds the ids it is fed, putting the audio rows in place of the audio
// placeholders, and hands back the keys and values of those positions; the cache they
// go into is ours (`Qwen3KeyValueCache`), fresh for each generation, fed whole to every
// pass and never copied per token. Pure functions over the models given; the caller
// runs one at a time.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "speech/asr_decoder/Qwen3AsrModels.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::asr_decoder {

struct GenerationResult {
  std::vector<int32_t> ids;  // stop tokens excluded
  // The decoder's cache ended generation before a stop token or the caller's budget.
  bool truncated = false;
};

// One prefill pass over the prompt's P ids, then one pass per new token, greedily, each
// pass with all the audio rows (the decoder gathers from them on every pass), until a stop token or
// min(maxNewTokens, capacity − P) tokens. Throws generationFailed for an empty prompt or one that leaves the
// cache no room, decoderFailed when the decoder gives no logits, and the model's errors.
GenerationResult generate(std::span<const int32_t> prompt, const std::vector<std::vector<float>>& audio,
                          int64_t maxNewTokens, foundation::MLModel& decoder,
                          const Qwen3DecoderCaches& caches, const foundation::AppLogger& logger);

// The ids after the first transcript marker (all of them without one) as byte-level BPE
// pieces, turned back into bytes and read as UTF-8 (their ASCII characters when the bytes
// are not UTF-8), trimmed. Never fails.
std::string decodeTokens(std::span<const int32_t> ids, const std::map<int64_t, std::string>& vocabulary);

}  // namespace vocalframe::asr_decoder
