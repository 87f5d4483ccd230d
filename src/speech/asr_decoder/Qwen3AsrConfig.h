#pragma once
// Constants of the decoder-only recogniser (audio encoder, chat-format decoder with a
// byte-level BPE vocabulary) and the languages a caller may name, with the token ids
// that announce each to the decoder. Constants and pure functions; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vocalframe::asr_decoder {

namespace Qwen3AsrConfig {

inline constexpr int64_t sampleRate = 16000;
inline constexpr int64_t numMelBins = 128;
inline constexpr int64_t melWindowFrames = 100;
inline constexpr int64_t audioDownsampleFactor = 8;
inline constexpr int64_t audioTokensPerWindow = 13;
inline constexpr int64_t audioEncoderWidth = 896;
inline constexpr int64_t audioFeatureSize = 1024;
inline constexpr int64_t audioEncoderLayers = 18;
inline constexpr int64_t audioEncoderHeads = 14;
inline constexpr int64_t hiddenSize = 1024;
inline constexpr int64_t intermediateSize = 3072;
inline constexpr int64_t numLayers = 28;
inline constexpr int64_t numAttentionHeads = 16;
inline constexpr int64_t numKeyValueHeads = 8;
inline constexpr int64_t headDim = 128;
inline constexpr int64_t vocabSize = 151936;
inline constexpr double ropeTheta = 1000000.0;
inline constexpr std::array<int64_t, 3> mropeSection = {24, 20, 20};
inline constexpr int32_t audioStartTokenId = 151669;
inline constexpr int32_t audioEndTokenId = 151670;
inline constexpr int32_t audioPadTokenId = 151676;
inline constexpr int32_t asrTextTokenId = 151704;
inline constexpr std::array<int32_t, 2> stopTokenIds = {151645, 151643};
inline constexpr int32_t imStartTokenId = 151644;
inline constexpr int32_t imEndTokenId = 151645;
inline constexpr int32_t systemTokenId = 8948;
inline constexpr int32_t userTokenId = 872;
inline constexpr int32_t assistantTokenId = 77091;
inline constexpr int32_t newlineTokenId = 198;
inline constexpr int64_t maxCacheLength = 512;

bool isStopToken(int32_t id);

enum class Language {
  chinese,
  english,
  cantonese,
  arabic,
  german,
  french,
  spanish,
  portuguese,
  indonesian,
  italian,
  korean,
  russian,
  thai,
  vietnamese,
  japanese,
  turkish,
  hindi,
  malay,
  dutch,
  swedish,
  danish,
  finnish,
  polish,
  czech,
  filipino,
  persian,
  greek,
  hungarian,
  macedonian,
  romanian,
};

// Every language in declaration order.
const std::array<Language, 30>& allLanguages();
std::string_view rawValue(Language language);
std::string_view englishName(Language language);
// Exact, case-sensitive match of a short code.
std::optional<Language> languageFromRawValue(std::string_view raw);
// Codes and English names in any letter case; no trimming.
std::optional<Language> languageFromString(std::string_view text);
// The instruction that names the language: 3246 56541 279 7461 311, its ids, 1467 13.
const std::vector<int32_t>& languageInstructionIds(Language language);

}  // namespace Qwen3AsrConfig

}  // namespace vocalframe::asr_decoder
