#include "speech/asr_decoder/Qwen3Generation.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"
#include "speech/asr_decoder/Qwen3AsrConfig.h"
#include "speech/asr_decoder/Qwen3KeyValueCache.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::asr_decoder {

namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
namespace Config = Qwen3AsrConfig;

MultiArray int64s(const std::vector<int64_t>& shape, std::span<const int64_t> values) {
  MultiArray array = foundation::zeroedDenseArray(shape, MultiArrayDataType::int64);
  std::copy(values.begin(), values.end(), array.data<int64_t>());
  return array;
}

// The audio rows as [1, A, width].
MultiArray audioRows(const std::vector<std::vector<float>>& rows, int64_t width) {
  MultiArray array = foundation::zeroedDenseArray({1, static_cast<int64_t>(rows.size()), width},
                                                  MultiArrayDataType::float32);
  float* next = array.data<float>();
  for (const auto& row : rows) {
    if (static_cast<int64_t>(row.size()) != width)
      throw Qwen3AsrException::generationFailed("An audio row holds " + std::to_string(row.size()) +
                                                " values, not " + std::to_string(width));
    next = std::copy(row.begin(), row.end(), next);
  }
  return array;
}

// The width of the audio rows: the decoder's where it fixes one, else the rows' own.
int64_t featureWidth(const foundation::MLModel& decoder, const std::vector<std::vector<float>>& rows) {
  for (const auto& input : decoder.inputDescriptions()) {
    if (input.name == "audio_features" && input.shape[2] >= 0) return input.shape[2];
  }
  return rows.empty() ? Config::audioFeatureSize : static_cast<int64_t>(rows[0].size());
}

// The decoder's passes, each over consecutive positions from the first free one, with the
// cache carried from one to the next.
class DecoderPasses {
 public:
  DecoderPasses(foundation::MLModel& decoder, const Qwen3DecoderCaches& caches)
      : decoder_(decoder), cache_(caches) {}

  int64_t capacity() const { return cache_.capacity(); }

  // The greedy token after the last of `ids`.
  int32_t run(std::span<const int64_t> ids, const MultiArray& audio) {
    const auto count = static_cast<int64_t>(ids.size());
    std::vector<int64_t> positions(ids.size());
    for (int64_t i = 0; i < count; ++i) positions[static_cast<std::size_t>(i)] = filled_ + i;
    std::map<std::string, MultiArray> inputs{
        {"input_ids", int64s({1, count}, ids)},
        {"audio_features", audio},
        {"attention_mask", int64s({1, count}, std::vector<int64_t>(ids.size(), 1))},
        {"cache_position", int64s({count}, positions)}};
    cache_.addInputs(inputs);
    foundation::PredictionOptions options;
    options.outputBackings = cache_.rowsFor(count);
    const auto output = decoder_.prediction(foundation::ZeroCopyFeatureProvider(std::move(inputs)), options);
    const auto logits = output.featureValue("logits");
    if (!logits || logits->dataType() != MultiArrayDataType::float32 || !logits->isDense() ||
        logits->shape().size() != 3 || logits->shape()[1] != count || logits->shape()[2] < Config::vocabSize)
      throw Qwen3AsrException::decoderFailed("Missing logits from the decoder");
    cache_.write(filled_, count);
    filled_ += count;
    const float* scores = logits->data<float>() + (count - 1) * logits->shape()[2];
    return static_cast<int32_t>(std::max_element(scores, scores + Config::vocabSize) - scores);
  }

 private:
  foundation::MLModel& decoder_;
  Qwen3KeyValueCache cache_;
  int64_t filled_ = 0;
};

double generationSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes 33–126, 161–172 and 174–255 stand for themselves; the other 68, in order, are
// the characters from U+0100 on.
const std::map<char32_t, unsigned char>& byteDecoder() {
  static const std::map<char32_t, unsigned char> table = [] {
    std::map<char32_t, unsigned char> decoder;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
      decoder[printable ? static_cast<char32_t>(b) : next++] = static_cast<unsigned char>(b);
    }
    return decoder;
  }();
  return table;
}

std::vector<char32_t> scalars(const std::string& text) {
  const std::u16string units = tavrin::foundation::toUtf16(text);
  std::vector<char32_t> result;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size()) {
      result.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      result.push_back(unit);
    }
  }
  return result;
}

}  // namespace

GenerationResult generate(std::span<const int32_t> prompt, const std::vector<std::vector<float>>& audio,
                          int64_t maxNewTokens, foundation::MLModel& decoder,
                          const Qwen3DecoderCaches& caches, const foundation::AppLogger& logger) {
  const auto promptLength = static_cast<int64_t>(prompt.size());
  if (promptLength < 1) throw Qwen3AsrException::generationFailed("Empty prompt");
  const int64_t room = caches.capacity - promptLength;
  const int64_t budget = std::min(maxNewTokens, room);
  if (budget < 1) {
    throw Qwen3AsrException::generationFailed("Prompt length " + std::to_string(promptLength) +
                                              " exceeds cache capacity " + std::to_string(caches.capacity));
  }
  DecoderPasses passes(decoder, caches);
  const int64_t width = featureWidth(decoder, audio);
  const auto prefillStart = std::chrono::steady_clock::now();
  const std::vector<int64_t> promptIds(prompt.begin(), prompt.end());
  // The decoder gathers from the audio rows on every pass, so every pass gets all of them.
  const MultiArray audioFeatures = audioRows(audio, width);
  int32_t token = passes.run(promptIds, audioFeatures);
  GenerationResult result;
  logger.debug("Prefill: " + foundation::fixedDecimals(generationSecondsSince(prefillStart), 3) + "s for " +
               std::to_string(promptLength) + " tokens");
  if (Config::isStopToken(token)) return result;
  result.ids.push_back(token);

  const auto decodeStart = std::chrono::steady_clock::now();
  bool stopped = false;
  for (int64_t remaining = budget - 1; remaining > 0; --remaining) {
    const int64_t fed = token;
    token = passes.run({&fed, 1}, audioFeatures);
    if (Config::isStopToken(token)) {
      stopped = true;
      break;
    }
    result.ids.push_back(token);
  }
  result.truncated = !stopped && budget == room && room < maxNewTokens;
  const double seconds = generationSecondsSince(decodeStart);
  const auto count = result.ids.size();
  logger.debug(
      "Decode: " + foundation::fixedDecimals(seconds, 3) + "s for " + std::to_string(count) + " tokens (" +
      foundation::fixedDecimals(count == 0 ? 0.0 : seconds / static_cast<double>(count) * 1000.0, 1) +
      "ms/tok)");
  return result;
}

std::string decodeTokens(std::span<const int32_t> ids, const std::map<int64_t, std::string>& vocabulary) {
  auto begin = ids.begin();
  if (const auto marker = std::find(ids.begin(), ids.end(), Config::asrTextTokenId); marker != ids.end())
    begin = marker + 1;
  std::string pieces;
  for (auto it = begin; it != ids.end(); ++it) {
    if (const auto piece = vocabulary.find(*it); piece != vocabulary.end()) pieces += piece->second;
  }
  std::string bytes;
  for (const char32_t scalar : scalars(pieces)) {
    if (const auto byte = byteDecoder().find(scalar); byte != byteDecoder().end())
      bytes += static_cast<char>(byte->second);
  }
  if (!tavrin::foundation::isValidUtf8(bytes)) {
    bytes.clear();
    for (const char c : pieces) {
      if (static_cast<unsigned char>(c) < 128) bytes += c;
    }
  }
  return std::string(tavrin::foundation::trimmed(bytes));
}

}  // namespace vocalframe::asr_decoder
