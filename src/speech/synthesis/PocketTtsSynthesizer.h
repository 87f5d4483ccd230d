#pragma once
// Text to 24 kHz speech with the store's models: the text is cut into chunks; each
// chunk's text model state is prefilled with the voice and its text, then frames are
// generated one by one until a few frames after the end-of-speech logit first rises
// above the threshold or the chunk's frame budget (bounded by the room left in the
// text model's cache) runs out. The frames of all chunks are joined, optionally filtered and packed into WAV
// bytes. The store is passed in by the caller for the duration of the call. Every
// call has its own working state; calls may run at once on different threads.
// Blocks its thread while the models run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/synthesis/PocketTtsModelStore.h"
#include "speech/synthesis/PocketTtsVoiceData.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

struct SynthesisResult {
  std::vector<std::uint8_t> audio;  // a WAV file of `samples`, scaled to full scale
  std::vector<float> samples;       // 24 kHz, after the optional post-processing
  int frameCount = 0;
  std::optional<int> eosStep;  // within the last chunk
};

// Throw PocketTTSException (processingFailed without a store, modelNotFound for what
// the store lacks) and the errors of the voice lookup, the files and the models.
SynthesisResult synthesize(PocketTtsModelStore* store, std::string_view text, std::string_view voice,
                           float temperature, std::optional<std::uint64_t> seed, bool applyPostProcessing);
// Refuses, before any model work, voice data that is not 1 to 250 frames of 1024 values.
SynthesisResult synthesizeWithVoiceData(PocketTtsModelStore* store, std::string_view text,
                                        const PocketTtsVoiceData& voice, float temperature,
                                        std::optional<std::uint64_t> seed, bool applyPostProcessing);

// (words + 2) × 12.5 frames, the words being the chunk's parts between spaces.
int maxFrames(std::string_view chunk);
// The ids as the text conditioner takes them; ids outside 0 ... 4000 are clamped with a warning.
std::vector<int64_t> conditionerIds(const std::vector<int>& ids);

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
