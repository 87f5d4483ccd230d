#include "speech/asr_decoder/Qwen3AsrModels.h"

#include <chrono>
#include <cstring>

#include "foundation/Json.h"
#include "speech/asr_decoder/Qwen3AsrConfig.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/Repo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::asr_decoder {

namespace {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::Qwen3ASR;

constexpr const char* kEncoder = "qwen3_asr_audio_encoder";
constexpr const char* kDecoder = "qwen3_asr_decoder_stateful";
constexpr const char* kVocabulary = "vocab.json";
constexpr int64_t kHeaderBytes = 8;
constexpr int64_t kTableBytes = kHeaderBytes + Qwen3AsrConfig::vocabSize * Qwen3AsrConfig::hiddenSize * 2;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger log("Vocalframe", "Qwen3AsrModels");
  return log;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint32_t littleEndianWord(const std::byte* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

Qwen3AsrException Qwen3AsrException::modelNotFound(const std::string& name) {
  return {Qwen3AsrError::modelNotFound, "Qwen3-ASR model not found: " + name};
}
Qwen3AsrException Qwen3AsrException::encoderFailed(const std::string& text) {
  return {Qwen3AsrError::encoderFailed, "Audio encoder failed: " + text};
}
Qwen3AsrException Qwen3AsrException::decoderFailed(const std::string& text) {
  return {Qwen3AsrError::decoderFailed, "Decoder failed: " + text};
}
Qwen3AsrException Qwen3AsrException::generationFailed(const std::string& text) {
  return {Qwen3AsrError::generationFailed, "Generation failed: " + text};
}
Qwen3AsrException Qwen3AsrException::invalidVocabulary() {
  return {Qwen3AsrError::invalidVocabulary, "Invalid vocabulary file"};
}

EmbeddingWeights::EmbeddingWeights(const fs::path& file) : data_(foundation::mapReadOnly(file)) {
  const auto bytes = data_->bytes();
  if (bytes.size() < kHeaderBytes) throw Qwen3AsrException::invalidVocabulary();
  vocabSize_ = littleEndianWord(bytes.data());
  hiddenSize_ = littleEndianWord(bytes.data() + 4);
  if (vocabSize_ != Qwen3AsrConfig::vocabSize) {
    throw Qwen3AsrException::generationFailed("Embedding vocab size " + std::to_string(vocabSize_) +
                                              " != config " + std::to_string(Qwen3AsrConfig::vocabSize));
  }
  if (hiddenSize_ != Qwen3AsrConfig::hiddenSize) {
    throw Qwen3AsrException::generationFailed("Embedding hidden size " + std::to_string(hiddenSize_) +
                                              " != config " + std::to_string(Qwen3AsrConfig::hiddenSize));
  }
  if (static_cast<int64_t>(bytes.size()) != kTableBytes) {
    throw Qwen3AsrException::generationFailed("Embedding file size mismatch: expected " +
                                              std::to_string(kTableBytes) + ", got " +
                                              std::to_string(bytes.size()));
  }
}

void EmbeddingWeights::embedding(int64_t id, std::span<float> destination) const {
  const auto width = static_cast<std::size_t>(hiddenSize_);
  if (id < 0 || id >= vocabSize_) {
    std::fill_n(destination.begin(), width, 0.0f);
    return;
  }
  const std::byte* row = data_->bytes().data() + kHeaderBytes + id * hiddenSize_ * 2;
  for (std::size_t i = 0; i < width; ++i) {
    uint16_t half = 0;
    std::memcpy(&half, row + 2 * i, sizeof half);  // the file is little-endian, as this machine
    destination[i] = foundation::halfToFloat(half);
  }
}

std::vector<float> EmbeddingWeights::embedding(int64_t id) const {
  std::vector<float> row(static_cast<std::size_t>(hiddenSize_));
  embedding(id, row);
  return row;
}

std::vector<std::vector<float>> EmbeddingWeights::embeddings(std::span<const int32_t> ids) const {
  std::vector<std::vector<float>> rows;
  rows.reserve(ids.size());
  for (const int32_t id : ids) rows.push_back(embedding(id));
  return rows;
}

const std::vector<std::string>& Qwen3AsrModels::requiredFiles() {
  static const std::vector<std::string> files{Names::audioEncoderFile, Names::decoderStatefulFile,
                                              Names::embeddingsFile, kVocabulary};
  return files;
}

fs::path Qwen3AsrModels::defaultCacheDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory();
}

fs::path Qwen3AsrModels::defaultModelDirectory() {
  return defaultCacheDirectory() / foundation::folderName(foundation::Repo::qwen3Asr);
}

bool Qwen3AsrModels::modelsExist(const fs::path& folder) {
  for (const auto& file : requiredFiles()) {
    if (!fs::exists(folder / file)) return false;
  }
  return true;
}

fs::path Qwen3AsrModels::download(foundation::DownloadUtils& downloads, const std::optional<fs::path>& folder,
                                  bool force) {
  const fs::path target = folder.value_or(defaultModelDirectory());
  if (force) {
    std::error_code ignored;
    fs::remove_all(target, ignored);
  } else if (modelsExist(target)) {
    logger().info("Qwen3-ASR models already present at: " + target.string());
    return target;
  }
  logger().info("Downloading Qwen3-ASR models from HuggingFace...");
  downloads.downloadRepo(foundation::Repo::qwen3Asr, defaultCacheDirectory());
  logger().info("Successfully downloaded Qwen3-ASR models");
  return target;
}

std::shared_ptr<foundation::MLModel> Qwen3AsrModels::loadModel(const std::string& name,
                                                               const fs::path& folder,
                                                               foundation::ModelRuntime& runtime,
                                                               const foundation::ModelOptions& options) {
  // The compiled-package branch of other platforms has no twin here: the ONNX file or nothing.
  const fs::path file = folder / (name + ".onnx");
  if (!fs::exists(file)) throw Qwen3AsrException::modelNotFound(name);
  const auto started = std::chrono::steady_clock::now();
  auto model = std::make_shared<foundation::MLModel>(runtime.loadModel(file, options));
  logger().debug("  " + name + ": loaded in " + foundation::fixedDecimals(secondsSince(started), 2) + "s");
  return model;
}

std::shared_ptr<const EmbeddingWeights> Qwen3AsrModels::loadEmbeddings(const fs::path& folder) {
  const fs::path file = folder / Names::embeddingsFile;
  if (!fs::exists(file)) throw Qwen3AsrException::modelNotFound(Names::embeddingsFile);
  const auto started = std::chrono::steady_clock::now();
  auto weights = std::make_shared<const EmbeddingWeights>(file);
  logger().info("Loaded embedding weights in " + foundation::fixedDecimals(secondsSince(started), 2) + "s (" +
                std::to_string(weights->vocabSize()) + " x " + std::to_string(weights->hiddenSize()) + ")");
  return weights;
}

std::map<int64_t, std::string> Qwen3AsrModels::loadVocabulary(const fs::path& folder) {
  const fs::path file = folder / kVocabulary;
  if (!fs::exists(file)) throw Qwen3AsrException::modelNotFound(kVocabulary);
  const auto json = tavrin::foundation::parseJson(boosting::readVocabularyFile(file));
  if (!json.is_object()) throw Qwen3AsrException::invalidVocabulary();
  std::map<int64_t, std::string> vocabulary;
  for (const auto& [piece, id] : json.items()) {
    if (!id.is_number_integer()) throw Qwen3AsrException::invalidVocabulary();
    vocabulary[id.get<int64_t>()] = piece;
  }
  logger().info("Loaded vocabulary: " + std::to_string(vocabulary.size()) + " tokens");
  return vocabulary;
}

Qwen3AsrModels Qwen3AsrModels::load(const fs::path& folder, foundation::ModelRuntime& runtime,
                                    const foundation::ModelOptions& options) {
  logger().info("Loading Qwen3-ASR models (2-model pipeline) from " + folder.string());
  const auto started = std::chrono::steady_clock::now();
  Qwen3AsrModels models;
  models.audioEncoder = loadModel(kEncoder, folder, runtime, options);
  models.decoderStateful = loadModel(kDecoder, folder, runtime, options);
  models.embeddingWeights = loadEmbeddings(folder);
  logger().info("Loaded Qwen3-ASR models (2-model) in " +
                foundation::fixedDecimals(secondsSince(started), 2) + "s");
  models.vocabulary = loadVocabulary(folder);
  return models;
}

Qwen3AsrModels Qwen3AsrModels::downloadAndLoad(foundation::DownloadUtils& downloads,
                                               foundation::ModelRuntime& runtime,
                                               const std::optional<fs::path>& folder,
                                               const foundation::ModelOptions& options) {
  return load(download(downloads, folder, false), runtime, options);
}

}  // namespace vocalframe::asr_decoder
