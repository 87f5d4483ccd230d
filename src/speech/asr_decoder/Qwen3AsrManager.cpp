#include "speech/asr_decoder/Qwen3AsrManager.h"

#include <chrono>

#include "speech/asr_decoder/Qwen3Generation.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::asr_decoder {

namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using tavrin::runtime::switchTo;
using tavrin::runtime::Task;
namespace Config = Qwen3AsrConfig;

double secondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// One 1 × 100 × 128 front-end window of mel frames start … start + n − 1, zero beyond.
MultiArray melWindow(const Qwen3AsrManager::MelRows& mel, std::size_t start, std::size_t n) {
  MultiArray array = foundation::zeroedDenseArray({1, Config::melWindowFrames, Config::numMelBins},
                                                  MultiArrayDataType::float32);
  float* frames = array.data<float>();
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t m = 0; m < static_cast<std::size_t>(Config::numMelBins); ++m)
      frames[j * Config::numMelBins + m] = mel[m][start + j];
  }
  return array;
}

// The graph's only input or first output: the release does not name them.
const std::string& onlyInput(const foundation::MLModel& model) { return model.inputDescriptions()[0].name; }
const std::string& firstOutput(const foundation::MLModel& model) {
  return model.outputDescriptions()[0].name;
}

std::string otherInput(const foundation::MLModel& model, const std::string& name) {
  for (const auto& input : model.inputDescriptions()) {
    if (input.name != name) return input.name;
  }
  return name;
}

// The first `count` rows of a [1, rows, width] output.
void appendRows(const MultiArray& output, std::size_t count, std::vector<std::vector<float>>& rows,
                const char* what) {
  if (output.dataType() != MultiArrayDataType::float32 || output.shape().size() != 3 ||
      output.shape()[1] < static_cast<int64_t>(count))
    throw Qwen3AsrException::encoderFailed(std::string(what) + " holds too few rows");
  const auto width = static_cast<std::size_t>(output.shape()[2]);
  for (std::size_t r = 0; r < count; ++r) {
    std::vector<float> row(width);
    for (std::size_t i = 0; i < width; ++i)
      row[i] = output.data<float>()[output.offsetOfElement(static_cast<int64_t>(r * width + i))];
    rows.push_back(std::move(row));
  }
}

}  // namespace

Qwen3AsrManager::Qwen3AsrManager(tavrin::runtime::Executor& pool) : pool_(pool), queue_(pool) {}

Task<> Qwen3AsrManager::loadModels(std::filesystem::path folder, foundation::ModelRuntime& runtime,
                                   foundation::ModelOptions options) {
  co_await switchTo(pool_);
  std::optional<Qwen3AsrModels> loaded;
  std::exception_ptr failure;
  try {
    loaded = Qwen3AsrModels::load(folder, runtime, options);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await switchTo(queue_);
  if (failure) std::rethrow_exception(failure);
  models_ = std::move(loaded);
  logger_.info("Qwen3-ASR models (3-graph release) loaded successfully");
}

Task<std::string> Qwen3AsrManager::transcribe(std::vector<float> samples, std::optional<std::string> language,
                                              int64_t maxNewTokens) {
  auto detailed = transcribeDetailed(std::move(samples), std::move(language), maxNewTokens);
  Qwen3Transcription result = co_await detailed;
  co_return result.text;
}

Task<Qwen3Transcription> Qwen3AsrManager::transcribeDetailed(std::vector<float> samples,
                                                             std::optional<std::string> language,
                                                             int64_t maxNewTokens) {
  co_await switchTo(queue_);
  const MelRows mel = melExtractor_.compute(samples);
  if (mel.empty()) throw Qwen3AsrException::generationFailed("Audio too short to extract mel spectrogram");
  co_return run(mel, language, maxNewTokens);
}

Task<std::string> Qwen3AsrManager::transcribeWithLanguage(std::vector<float> samples,
                                                          std::optional<Config::Language> language,
                                                          int64_t maxNewTokens) {
  std::optional<std::string> name;
  if (language) name = std::string(Config::englishName(*language));
  auto transcription = transcribe(std::move(samples), std::move(name), maxNewTokens);
  co_return co_await transcription;
}

Task<Qwen3Transcription> Qwen3AsrManager::transcribeFromMel(MelRows mel, std::optional<std::string> language,
                                                            int64_t maxNewTokens) {
  co_await switchTo(queue_);
  co_return run(mel, language, maxNewTokens);
}

Qwen3Transcription Qwen3AsrManager::run(const MelRows& mel, const std::optional<std::string>& language,
                                        int64_t maxNewTokens) {
  if (!models_) throw Qwen3AsrException::generationFailed("Models not loaded");
  const Qwen3AsrModels& models = *models_;
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<Config::Language> parsed;
  if (language) {
    parsed = Config::languageFromString(*language);
    if (!parsed) logger_.error("Unknown language '" + *language + "', using automatic detection");
  }
  const auto t1 = std::chrono::steady_clock::now();
  const auto audio = encodeAudio(mel, *models.convFrontend, *models.encoder);
  const auto t2 = std::chrono::steady_clock::now();
  const auto prompt = buildPromptTokens(static_cast<int64_t>(audio.size()), parsed);
  const auto t3 = std::chrono::steady_clock::now();
  const auto generated = generate(prompt, audio, maxNewTokens, *models.decoder, models.caches, logger_);
  const auto t6 = std::chrono::steady_clock::now();
  Qwen3Transcription result{decodeTokens(generated.ids, models.vocabulary), generated.truncated};
  const auto t7 = std::chrono::steady_clock::now();
  logger_.debug("Timing: audio=" + foundation::fixedDecimals(secondsBetween(t1, t2), 2) +
                "s gen=" + foundation::fixedDecimals(secondsBetween(t3, t6), 2) +
                "s total=" + foundation::fixedDecimals(secondsBetween(t0, t7), 2) + "s prompt=" +
                std::to_string(prompt.size()) + " decoded=" + std::to_string(generated.ids.size()));
  if (result.truncated) {
    logger_.warning("Transcript cut short: the prompt of " + std::to_string(prompt.size()) +
                    " positions left the decoder's cache room for " + std::to_string(generated.ids.size()) +
                    " tokens");
  }
  return result;
}

std::vector<std::vector<float>> Qwen3AsrManager::encodeAudio(const MelRows& mel,
                                                             foundation::MLModel& convFrontend,
                                                             foundation::MLModel& encoder) {
  std::vector<std::vector<float>> frontRows;
  if (mel.empty() || mel[0].empty()) return frontRows;
  const std::size_t frames = mel[0].size();
  for (std::size_t start = 0; start < frames; start += Config::melWindowFrames) {
    const std::size_t n = std::min<std::size_t>(Config::melWindowFrames, frames - start);
    const foundation::ZeroCopyFeatureProvider input({{onlyInput(convFrontend), melWindow(mel, start, n)}});
    const auto output = convFrontend.prediction(input);
    const auto rows = output.featureValue(firstOutput(convFrontend));
    if (!rows) throw Qwen3AsrException::encoderFailed("No output from the front end");
    appendRows(
        *rows,
        n == static_cast<std::size_t>(Config::melWindowFrames) ? Config::audioTokensPerWindow : (n + 7) / 8,
        frontRows, "The front end's output");
  }
  const auto count = static_cast<int64_t>(frontRows.size());
  const auto width = static_cast<int64_t>(frontRows[0].size());
  MultiArray stacked = foundation::zeroedDenseArray({1, count, width}, MultiArrayDataType::float32);
  for (std::size_t r = 0; r < frontRows.size(); ++r)
    std::copy(frontRows[r].begin(), frontRows[r].end(), stacked.data<float>() + r * frontRows[r].size());
  MultiArray mask = foundation::zeroedDenseArray({1, count}, MultiArrayDataType::boolean);
  std::fill_n(mask.data<bool>(), count, true);
  const foundation::ZeroCopyFeatureProvider inputs(
      {{otherInput(encoder, "feature_attention_mask"), stacked}, {"feature_attention_mask", mask}});
  const auto output = encoder.prediction(inputs);
  const auto features = output.featureValue("audio_features");
  if (!features) throw Qwen3AsrException::encoderFailed("No audio_features output");
  std::vector<std::vector<float>> rows;
  appendRows(*features, frontRows.size(), rows, "audio_features");
  return rows;
}

std::vector<int32_t> Qwen3AsrManager::buildPromptTokens(int64_t audioRows,
                                                        std::optional<Config::Language> language) {
  std::vector<int32_t> prompt = {Config::imStartTokenId, Config::systemTokenId, Config::newlineTokenId};
  if (language) {
    const auto& instruction = Config::languageInstructionIds(*language);
    prompt.insert(prompt.end(), instruction.begin(), instruction.end());
  }
  prompt.insert(prompt.end(), {Config::imEndTokenId, Config::newlineTokenId, Config::imStartTokenId,
                               Config::userTokenId, Config::newlineTokenId, Config::audioStartTokenId});
  prompt.insert(prompt.end(), static_cast<std::size_t>(audioRows), Config::audioPadTokenId);
  prompt.insert(prompt.end(), {Config::audioEndTokenId, Config::imEndTokenId, Config::newlineTokenId,
                               Config::imStartTokenId, Config::assistantTokenId, Config::newlineTokenId});
  return prompt;
}

}  // namespace vocalframe::asr_decoder
