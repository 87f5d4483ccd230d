#include "speech/asr_decoder/Qwen3Generation.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"
#include "speech/asr_decoder/Qwen3AsrConfig.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::asr_decoder {

namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::ZeroCopyFeatureProvider;
namespace Config = Qwen3AsrConfig;

constexpr float kMasked = -1000000000.0f;

MultiArray floats(const std::vector<int64_t>& shape) {
  return foundation::ANEMemoryUtils::createAlignedArray(shape, MultiArrayDataType::float32, true);
}

// Writes `values` (row-major) into `array`, through its padded rows.
void write(MultiArray& array, std::span<const float> values) {
  const int64_t row = foundation::rowLength(array.shape());
  foundation::forEachRow(array.shape(), foundation::denseStrides(array.shape()), array.strides(),
                         [&](int64_t from, int64_t to) {
                           std::memcpy(array.data<float>() + to, values.data() + from,
                                       static_cast<std::size_t>(row) * sizeof(float));
                         });
}

std::vector<int64_t> cacheShape(const foundation::MLModel& decoder) {
  for (const auto& input : decoder.inputDescriptions()) {
    if (input.name != "key_cache") continue;
    if (std::any_of(input.shape.begin(), input.shape.end(), [](int64_t d) { return d < 1; }))
      throw Qwen3AsrException::decoderFailed("The decoder's cache has no fixed shape");
    return input.shape;
  }
  throw Qwen3AsrException::decoderFailed("The decoder takes no key_cache");
}

// The decoder passes with the cache carried from one to the next.
class DecoderPasses {
 public:
  DecoderPasses(foundation::MLModel& decoder)
      : decoder_(decoder),
        shape_(cacheShape(decoder)),
        keys_(floats(shape_)),
        values_(floats(shape_)),
        nextKeys_(floats(shape_)),
        nextValues_(floats(shape_)) {}

  // The greedy token after the pass.
  int32_t run(const MultiArray& hidden, const MultiArray& cos, const MultiArray& sin,
              const MultiArray& mask) {
    const ZeroCopyFeatureProvider inputs({{"hidden_states", hidden},
                                          {"position_cos", cos},
                                          {"position_sin", sin},
                                          {"attention_mask", mask},
                                          {"key_cache", keys_},
                                          {"value_cache", values_}});
    foundation::PredictionOptions options;
    options.outputBackings = {{"key_cache_out", nextKeys_}, {"value_cache_out", nextValues_}};
    const auto output = decoder_.prediction(inputs, options);
    const auto logits = output.featureValue("logits");
    if (!logits || logits->dataType() != MultiArrayDataType::float32 || logits->count() < Config::vocabSize ||
        !logits->isDense())
      throw Qwen3AsrException::decoderFailed("Missing logits from stateful decoder");
    if (!output.featureValue("key_cache_out") || !output.featureValue("value_cache_out"))
      throw Qwen3AsrException::decoderFailed("Missing cache from stateful decoder");
    std::swap(keys_, nextKeys_);
    std::swap(values_, nextValues_);
    const float* scores = logits->data<float>();
    return static_cast<int32_t>(std::max_element(scores, scores + Config::vocabSize) - scores);
  }

 private:
  foundation::MLModel& decoder_;
  std::vector<int64_t> shape_;
  MultiArray keys_;
  MultiArray values_;
  MultiArray nextKeys_;
  MultiArray nextValues_;
};

double generationSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

MultiArray hiddenStates(const std::vector<std::vector<float>>& rows, int64_t count) {
  MultiArray array = floats({1, count, Config::hiddenSize});
  std::vector<float> flat;
  flat.reserve(static_cast<std::size_t>(count * Config::hiddenSize));
  for (int64_t i = 0; i < count; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    flat.insert(flat.end(), row.begin(), row.begin() + Config::hiddenSize);
  }
  write(array, flat);
  return array;
}

MultiArray ropeArray(std::span<const float> values, int64_t count) {
  MultiArray array = floats({1, count, Qwen3RoPE::headDim});
  write(array, values);
  return array;
}

MultiArray causalMask(int64_t count) {
  std::vector<float> values(static_cast<std::size_t>(count * count), 0.0f);
  for (int64_t i = 0; i < count; ++i) {
    for (int64_t j = i + 1; j < count; ++j) values[static_cast<std::size_t>(i * count + j)] = kMasked;
  }
  MultiArray array = floats({1, 1, count, count});
  write(array, values);
  return array;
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

GenerationResult generate(const std::vector<std::vector<float>>& embeddings, int64_t promptLength,
                          int64_t maxNewTokens, foundation::MLModel& decoder, const EmbeddingWeights& table,
                          const Qwen3RoPE& rope, const foundation::AppLogger& logger) {
  if (promptLength < 1) throw Qwen3AsrException::generationFailed("Empty prompt");
  const int64_t room = Config::maxCacheLength - promptLength;
  const int64_t budget = std::min(maxNewTokens, room);
  if (budget < 1) {
    throw Qwen3AsrException::generationFailed("Prompt length " + std::to_string(promptLength) +
                                              " exceeds cache capacity " +
                                              std::to_string(Config::maxCacheLength));
  }
  DecoderPasses passes(decoder);
  const auto prefillStart = std::chrono::steady_clock::now();
  const auto [cos, sin] = rope.cosSinRange(0, static_cast<int>(promptLength));
  int32_t token = passes.run(hiddenStates(embeddings, promptLength), ropeArray(cos, promptLength),
                             ropeArray(sin, promptLength), causalMask(promptLength));
  GenerationResult result;
  logger.debug("Prefill: " + foundation::fixedDecimals(generationSecondsSince(prefillStart), 3) + "s for " +
               std::to_string(promptLength) + " tokens");
  if (Config::isStopToken(token)) return result;
  result.ids.push_back(token);

  MultiArray stepHidden = floats({1, 1, Config::hiddenSize});
  MultiArray stepCos = floats({1, 1, Qwen3RoPE::headDim});
  MultiArray stepSin = floats({1, 1, Qwen3RoPE::headDim});
  const auto decodeStart = std::chrono::steady_clock::now();
  bool stopped = false;
  int64_t position = promptLength;
  for (int64_t remaining = budget - 1; remaining > 0; --remaining) {
    table.embedding(token, {stepHidden.data<float>(), static_cast<std::size_t>(Config::hiddenSize)});
    rope.fill(static_cast<int>(position), {stepCos.data<float>(), Qwen3RoPE::headDim},
              {stepSin.data<float>(), Qwen3RoPE::headDim});
    ++position;
    MultiArray stepMask = floats({1, 1, 1, position});  // all zeros: every cached position is seen
    token = passes.run(stepHidden, stepCos, stepSin, stepMask);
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
