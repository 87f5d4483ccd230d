#include "speech/asr_decoder/Qwen3AsrModels.h"

#include <chrono>

#include "foundation/Json.h"
#include "speech/asr_decoder/Qwen3ModelContract.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/Repo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::asr_decoder {

namespace {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::Qwen3ASR;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger log("Vocalframe", "Qwen3AsrModels");
  return log;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool isThere(const fs::path& file) {
  std::error_code error;
  return fs::exists(file, error);
}

// The release is no hub repository, so nothing fetches it: a missing file says where it comes from.
void requirePresent(const fs::path& folder, const std::string& name) {
  if (isThere(folder / name)) return;
  // The identifier reads "<owner>/<project>/<release>".
  const std::string_view release = foundation::rawValue(foundation::Repo::qwen3Asr);
  const std::size_t split = release.rfind('/');
  throw Qwen3AsrException::modelNotFound(
      name + " in " + folder.string() + " (unpack " + Names::archive + " from the release \"" +
      std::string(release.substr(split + 1)) + "\" of " + std::string(release.substr(0, split)) +
      " on GitHub into " + Qwen3AsrModels::defaultCacheDirectory().string() + ")");
}

std::shared_ptr<foundation::MLModel> loadModel(const std::string& name, const fs::path& folder,
                                               foundation::ModelRuntime& runtime,
                                               const foundation::ModelOptions& options) {
  requirePresent(folder, name);
  const auto started = std::chrono::steady_clock::now();
  auto model = std::make_shared<foundation::MLModel>(
      runtime.loadModel(folder / name, options),
      foundation::OutputContract{.model = fs::path(name).stem().string()});
  logger().debug("  " + name + ": loaded in " + foundation::fixedDecimals(secondsSince(started), 2) + "s");
  return model;
}

// Every output the recogniser reads is checked as it comes from its model: a NaN logit would
// otherwise win or lose the greedy choice by its place alone. The caches go back to the
// decoder, whose logits answer for them.
void expectOutputs(const Qwen3AsrModels& models) {
  const auto encoderFailed = [](const std::string& fault) { throw Qwen3AsrException::encoderFailed(fault); };
  models.convFrontend->expectOutputs({}, encoderFailed);
  models.encoder->expectOutputs({}, encoderFailed);
  std::map<std::string, foundation::OutputMeaning> meanings{{"logits", foundation::OutputKind::logits}};
  for (const std::string& cache : models.caches.outputNames)
    meanings.emplace(cache, foundation::OutputKind::state);
  models.decoder->expectOutputs(
      std::move(meanings), [](const std::string& fault) { throw Qwen3AsrException::decoderFailed(fault); });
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
Qwen3AsrException Qwen3AsrException::modelMismatch(const std::string& text) {
  return {Qwen3AsrError::modelMismatch, "Qwen3-ASR model does not fit: " + text};
}

const std::vector<std::string>& Qwen3AsrModels::requiredFiles() {
  static const std::vector<std::string> files{Names::convFrontendFile, Names::encoderFile, Names::decoderFile,
                                              Names::vocabularyFile};
  return files;
}

fs::path Qwen3AsrModels::defaultCacheDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory();
}

fs::path Qwen3AsrModels::defaultModelDirectory() {
  return defaultCacheDirectory() / foundation::folderName(foundation::Repo::qwen3Asr);
}

bool Qwen3AsrModels::modelsExist(const fs::path& folder) {
  const auto& files = requiredFiles();
  return std::all_of(files.begin(), files.end(),
                     [&](const std::string& file) { return isThere(folder / file); });
}

std::map<int64_t, std::string> Qwen3AsrModels::loadVocabulary(const fs::path& folder) {
  requirePresent(folder, Names::vocabularyFile);
  const auto json =
      tavrin::foundation::parseJson(boosting::readVocabularyFile(folder / Names::vocabularyFile));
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
  logger().info("Loading Qwen3-ASR models (3-graph release) from " + folder.string());
  const auto started = std::chrono::steady_clock::now();
  for (const auto& file : requiredFiles()) requirePresent(folder, file);
  Qwen3AsrModels models;
  models.convFrontend = loadModel(Names::convFrontendFile, folder, runtime, options);
  const int64_t rowWidth = checkConvFrontend(*models.convFrontend, Names::convFrontendFile);
  models.encoder = loadModel(Names::encoderFile, folder, runtime, options);
  const int64_t featureWidth = checkEncoder(*models.encoder, Names::encoderFile, rowWidth);
  models.decoder = loadModel(Names::decoderFile, folder, runtime, options);
  models.caches = checkDecoder(*models.decoder, Names::decoderFile, featureWidth);
  expectOutputs(models);
  logger().info("Loaded Qwen3-ASR models (3-graph) in " +
                foundation::fixedDecimals(secondsSince(started), 2) + "s");
  models.vocabulary = loadVocabulary(folder);
  return models;
}

}  // namespace vocalframe::asr_decoder
