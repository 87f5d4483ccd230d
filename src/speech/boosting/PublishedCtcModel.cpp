#include "speech/boosting/PublishedCtcModel.h"

#include <algorithm>

#include "foundation/Json.h"
#include "speech/asr/AsrModels.h"
#include "speech/asr/PublishedModelFiles.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/GraphContract.h"
#include "speech/foundation/ModelNames.h"

namespace vocalframe::boosting {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::CTC::Published;
using asr::AsrModelsException;
using foundation::declaredTensor;
using foundation::requireDimension;
using foundation::requireTensor;
using foundation::TensorElementType;

namespace {

bool isThere(const fs::path& file) { return foundation::DownloadUtils::fileInPlace(file); }

// The largest values a configuration may give: beyond them no real model lies.
constexpr int kMaxFeaturesSize = 1024;
constexpr int kMaxSubsamplingFactor = 64;

int configValue(const tavrin::foundation::Json& json, const char* key, int fallback, int largest) {
  if (!json.contains(key)) return fallback;
  const auto& value = json.at(key);
  if (!value.is_number_integer() || value.get<std::int64_t>() < 1 || value.get<std::int64_t>() > largest) {
    throw AsrModelsException::loadingFailed(std::string(Names::configFile) + ": \"" + key + "\" is " +
                                            value.dump() + ", not a whole number from 1 to " +
                                            std::to_string(largest));
  }
  return value.get<int>();
}

}  // namespace

bool PublishedCtcFiles::presentIn(const fs::path& folder) {
  const char* const names[] = {Names::configFile, Names::modelFile, Names::modelInt8File,
                               Names::vocabularyFile};
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* name) { return isThere(folder / name); });
}

PublishedCtcFiles PublishedCtcFiles::chosenIn(const fs::path& folder) {
  if (isThere(folder / Names::modelInt8File) || !isThere(folder / Names::modelFile)) return fetched();
  return {false, Names::modelFile};
}

PublishedCtcFiles PublishedCtcFiles::fetched() { return {true, Names::modelInt8File}; }

const char* PublishedCtcFiles::variant() const {
  using foundation::ModelNames::ASR::Published::int8Variant;
  return int8 ? int8Variant : foundation::ModelNames::ASR::Published::variant;
}

bool PublishedCtcFiles::allPresent(const fs::path& folder) const {
  const auto& names = Names::requiredModels(int8);
  return std::all_of(names.begin(), names.end(), [&](const auto& name) { return isThere(folder / name); });
}

void PublishedCtcFiles::requirePresent(const fs::path& folder) const {
  for (const auto& name : Names::requiredModels(int8)) {
    if (!isThere(folder / name)) throw AsrModelsException::modelNotFound(name, folder / name);
  }
}

PublishedCtcConfig PublishedCtcConfig::read(const fs::path& folder) {
  const fs::path file = folder / Names::configFile;
  PublishedCtcConfig config;
  if (!isThere(file)) return config;
  tavrin::foundation::Json json;
  try {
    json = tavrin::foundation::parseJson(readVocabularyFile(file));
  } catch (const std::exception& error) {
    throw AsrModelsException::loadingFailed(std::string(Names::configFile) +
                                            " could not be read: " + error.what());
  }
  if (!json.is_object())
    throw AsrModelsException::loadingFailed(std::string(Names::configFile) + " is no JSON object");
  config.featuresSize = configValue(json, "features_size", config.featuresSize, kMaxFeaturesSize);
  config.subsamplingFactor =
      configValue(json, "subsampling_factor", config.subsamplingFactor, kMaxSubsamplingFactor);
  return config;
}

std::map<std::int64_t, std::string> readPublishedCtcVocabulary(const fs::path& folder) {
  const auto lines = asr::readVocabularyLines(folder / Names::vocabularyFile);
  // The blank closes the list, so the pieces' count is its id.
  if (lines.empty() || lines.rbegin()->second != "<blk>" ||
      lines.rbegin()->first + 1 != static_cast<int>(lines.size())) {
    throw AsrModelsException::loadingFailed(std::string(Names::vocabularyFile) +
                                            " does not list ids 0 to N with \"<blk>\" last");
  }
  std::map<std::int64_t, std::string> pieces(lines.begin(), std::prev(lines.end()));
  return pieces;
}

void checkPublishedCtcGraph(const foundation::MLModel& model, const std::string& file,
                            const PublishedCtcConfig& config, std::int64_t classes) {
  try {
    const auto& features = declaredTensor(model.inputDescriptions(), file, "input", "audio_signal");
    requireTensor(features, file, TensorElementType::float32, 3);
    requireDimension(features, file, 1, config.featuresSize,
                     std::string("mel bands (") + Names::configFile + " gives the other)");
    requireTensor(declaredTensor(model.inputDescriptions(), file, "input", "length"), file,
                  TensorElementType::int64, 1);
    const auto& logProbs = declaredTensor(model.outputDescriptions(), file, "output", "logprobs");
    requireTensor(logProbs, file, TensorElementType::float32, 3);
    requireDimension(logProbs, file, 2, classes,
                     std::string("classes (") + Names::vocabularyFile + " gives the other, blank included)");
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw AsrModelsException::loadingFailed(mismatch.what());
  }
}

}  // namespace vocalframe::boosting
