#include "speech/vad/VadManager.h"

#include <algorithm>
#include <chrono>

#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/Repo.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::vad {

namespace {

using foundation::MultiArrayDataType;
using tavrin::runtime::switchTo;
using tavrin::runtime::Task;
namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The chunk at exactly 4096 samples: cut, or extended by repeating its last sample.
std::vector<float> fullChunk(std::span<const float> chunk) {
  std::vector<float> full(
      chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(std::min(chunk.size(), kVadChunkSamples)));
  full.resize(kVadChunkSamples, chunk.empty() ? 0.0f : full.back());
  return full;
}

}  // namespace

VadManager::VadManager(tavrin::runtime::Executor& pool, VadConfig config) : config_(config), queue_(pool) {}

VadManager::VadManager(tavrin::runtime::Executor& pool, VadConfig config,
                       std::unique_ptr<SileroChunkAdapter> model)
    : config_(config), queue_(pool), available_(model != nullptr), vadModel_(std::move(model)) {
  logger_.info("VAD initialized with provided model");
}

fs::path VadManager::defaultModelsDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory().parent_path();
}

Task<> VadManager::loadModel(asr::AsrModelSources sources, std::optional<fs::path> base, fs::path installed) {
  co_await switchTo(queue_);
  const auto started = std::chrono::steady_clock::now();
  const fs::path modelsFolder = base.value_or(defaultModelsDirectory()) / "Models";
  foundation::SystemInfo::logOnce(foundation::AppLogger("DownloadUtils"));
  vadModel_ = loadFromDisk(sources, modelsFolder, installed);
  available_ = true;
  logger_.info("VAD model loaded successfully");
  logger_.info("VAD system initialized in " + foundation::fixedDecimals(secondsSince(started), 2) + "s");
}

std::unique_ptr<SileroChunkAdapter> VadManager::loadFromDisk(const asr::AsrModelSources& sources,
                                                             const fs::path& modelsFolder,
                                                             const fs::path& installed) {
  const fs::path placed = modelsFolder / foundation::folderName(foundation::Repo::vad) /
                          foundation::ModelNames::VAD::sileroVadFile;
  std::error_code error;
  const fs::path file = fs::exists(placed, error) ? placed : installed;
  if (!fs::exists(file, error)) {
    logger_.error("No VAD model at " + placed.string() + " or " + installed.string());
    throw VadException::modelLoadingFailed();
  }
  logger_.info("Loading the VAD model " + file.string());
  return SileroChunkAdapter::load(sources.runtime, file);
}

VadResult VadManager::runChunk(std::span<const float> chunk, const VadState& state) {
  if (!vadModel_) throw VadException::notInitialized();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<float> full = fullChunk(chunk);

  // The same pooled arrays serve every chunk: chunks run one at a time on the actor.
  auto input = memoryOptimizer_.getPooledBuffer("vad_audio_input", {1, 4160}, MultiArrayDataType::float32);
  auto hidden = memoryOptimizer_.getPooledBuffer("vad_hidden_state", {1, 128}, MultiArrayDataType::float32);
  auto cell = memoryOptimizer_.getPooledBuffer("vad_cell_state", {1, 128}, MultiArrayDataType::float32);
  std::span<float> inputValues(input.data<float>(), SileroChunkAdapter::kInputSamples);
  std::span<float, kVadStateSize> hiddenValues(hidden.data<float>(), kVadStateSize);
  std::span<float, kVadStateSize> cellValues(cell.data<float>(), kVadStateSize);
  std::fill(inputValues.begin(), inputValues.end(), 0.0f);
  std::copy_n(state.context.begin(), std::min(state.context.size(), kVadContextSamples), inputValues.begin());
  std::copy(full.begin(), full.end(), inputValues.begin() + kVadContextSamples);
  for (const auto& [values, from] :
       {std::pair{hiddenValues, &state.hiddenState}, std::pair{cellValues, &state.cellState}}) {
    std::fill(values.begin(), values.end(), 0.0f);
    std::copy_n(from->begin(), std::min(from->size(), kVadStateSize), values.begin());
  }

  float probability = 0.0f;
  try {
    probability = vadModel_->predict(inputValues, hiddenValues, cellValues);
  } catch (const std::exception& error) {
    logger_.error(std::string("Model processing failed: ") + error.what());
    throw VadException::modelProcessingFailed(error.what());
  }
  VadResult result;
  result.probability = probability;
  result.isVoiceActive = probability >= config_.defaultThreshold;
  result.outputState.hiddenState.assign(hiddenValues.begin(), hiddenValues.end());
  result.outputState.cellState.assign(cellValues.begin(), cellValues.end());
  result.outputState.context.assign(full.end() - kVadContextSamples, full.end());
  result.processingTime = secondsSince(started);
  return result;
}

std::vector<VadResult> VadManager::runAll(std::span<const float> samples) {
  std::vector<VadResult> results;
  VadState state = VadState::initial();
  for (std::size_t start = 0; start < samples.size(); start += kVadChunkSamples) {
    results.push_back(
        runChunk(samples.subspan(start, std::min(kVadChunkSamples, samples.size() - start)), state));
    state = results.back().outputState;
  }
  return results;
}

Task<VadResult> VadManager::processChunk(std::vector<float> chunk, std::optional<VadState> state) {
  co_await switchTo(queue_);
  co_return runChunk(chunk, state.value_or(VadState::initial()));
}

Task<std::vector<VadResult>> VadManager::process(std::vector<float> samples) {
  co_await switchTo(queue_);
  co_return runAll(samples);
}

Task<std::vector<VadResult>> VadManager::processSamples(std::vector<float> samples) {
  auto results = process(std::move(samples));
  co_return co_await results;
}

Task<std::vector<VadResult>> VadManager::processBuffer(foundation::AudioPCMBuffer buffer) {
  co_await switchTo(queue_);
  co_return runAll(audioConverter_.resampleBuffer(buffer));
}

Task<std::vector<VadResult>> VadManager::processFile(fs::path file) {
  co_await switchTo(queue_);
  co_return runAll(audioConverter_.resampleAudioFile(file));
}

std::vector<VadSegment> VadManager::segmentSpeech(const std::vector<VadResult>& results, int64_t totalSamples,
                                                  const VadSegmentationConfig& config) const {
  std::vector<float> probabilities;
  probabilities.reserve(results.size());
  for (const VadResult& result : results) probabilities.push_back(result.probability);
  return vad::segmentSpeech(probabilities, totalSamples, config, config_.defaultThreshold);
}

Task<std::vector<VadSegment>> VadManager::segmentSpeechInAudio(std::vector<float> samples,
                                                               VadSegmentationConfig config) {
  co_await switchTo(queue_);
  co_return segmentSpeech(runAll(samples), static_cast<int64_t>(samples.size()), config);
}

Task<std::vector<std::vector<float>>> VadManager::extractSpeechAudio(std::vector<float> samples,
                                                                     VadSegmentationConfig config) {
  co_await switchTo(queue_);
  co_return speechAudio(samples,
                        segmentSpeech(runAll(samples), static_cast<int64_t>(samples.size()), config));
}

Task<VadStreamResult> VadManager::processStreamingChunk(std::vector<float> chunk, VadStreamState state,
                                                        VadSegmentationConfig config,
                                                        std::optional<int> timeDecimals) {
  co_await switchTo(queue_);
  VadResult result = runChunk(chunk, state.modelState);
  co_return advanceStream(state, result.probability, static_cast<int64_t>(chunk.size()),
                          std::move(result.outputState), config, config_.defaultThreshold, timeDecimals);
}

}  // namespace vocalframe::vad
