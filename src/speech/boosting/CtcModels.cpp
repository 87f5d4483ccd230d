#include "speech/boosting/CtcModels.h"

#include <algorithm>
#include <charconv>

#include "foundation/Json.h"
#include "speech/asr/ASRError.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/SystemInfo.h"

namespace vocalframe::boosting {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::CTC;
using asr::AsrModelsException;

namespace {

const foundation::AppLogger& logger() {
  static const foundation::AppLogger shared("CtcModels");
  return shared;
}

// An output holding a value its meaning does not allow fails the rescoring naming the model
// and the output: a NaN log-probability would otherwise score a term by its place alone.
void failTheRescoring(const std::string& fault) { throw asr::ASRException::processingFailed(fault); }

// The models run on the CPU; the record keeps what the configuration asks for.
asr::ModelConfiguration cpuConfiguration() { return {foundation::ComputeUnits::cpuOnly, true}; }

std::optional<std::int64_t> parseTokenId(std::string_view key) {
  if (key.starts_with('+')) {
    key.remove_prefix(1);
    if (key.starts_with('-') || key.starts_with('+')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (error != std::errc() || end != key.data() + key.size() || key.empty()) return std::nullopt;
  return value;
}

fs::path targetFolder(const std::optional<fs::path>& folder, CtcModelVariant variant) {
  return folder.value_or(CtcModels::defaultCacheDirectory(variant));
}

// Fetches the int8 graph, or the full one (with its external weights) when the
// repository's listing has no int8 graph.
void downloadInto(const asr::AsrModelSources& sources, const fs::path& target, CtcModelVariant variant,
                  const CtcModels::ProgressHandler& progress) {
  const auto int8 = PublishedCtcFiles::fetched();
  try {
    sources.downloads.downloadRepo(repo(variant), target.parent_path(), int8.variant(), progress);
  } catch (const foundation::HuggingFaceDownloadException& error) {
    if (error.code() != foundation::HuggingFaceDownloadError::modelNotFound || error.path() != int8.model)
      throw;
    logger().info("The CTC repository has no " + int8.model + "; fetching " + Names::Published::modelFile);
    sources.downloads.downloadRepo(repo(variant), target.parent_path(),
                                   foundation::ModelNames::ASR::Published::variant, progress);
  }
  logger().info("Successfully downloaded CTC models (" + std::string(displayName(variant)) + ")");
}

bool pairFilePresent(const fs::path& folder) {
  std::error_code ignored;
  const auto& models = Names::requiredModels();
  return fs::exists(folder / Names::vocabularyFile, ignored) ||
         std::any_of(models.begin(), models.end(),
                     [&](const std::string& model) { return fs::exists(folder / model, ignored); });
}

// The published graph with its configuration and vocabulary, checked against each other.
CtcModels publishedModels(std::shared_ptr<foundation::MLModel> model, const fs::path& folder,
                          const std::string& file, CtcModelVariant variant) {
  const PublishedCtcConfig config = PublishedCtcConfig::read(folder);
  CtcModels::Vocabulary vocabulary = readPublishedCtcVocabulary(folder);
  checkPublishedCtcGraph(*model, file, config, static_cast<std::int64_t>(vocabulary.size()) + 1);
  logger().info("Loaded the published CTC model " + file + " (" + std::to_string(config.featuresSize) +
                " mel bands, " + std::to_string(vocabulary.size()) + " pieces) from " + folder.string());
  return {std::move(model), config, cpuConfiguration(), std::move(vocabulary), variant};
}

CtcModels loadPublished(const fs::path& folder, CtcModelVariant variant,
                        const asr::AsrModelSources& sources) {
  // An empty folder is fetched by the first load; one with some of the files
  // is the user's to mend, and its fault is named.
  if (!PublishedCtcFiles::presentIn(folder)) downloadInto(sources, folder, variant, nullptr);
  const auto files = PublishedCtcFiles::chosenIn(folder);
  files.requirePresent(folder);
  foundation::SystemInfo::logOnce(foundation::AppLogger("DownloadUtils"));
  auto models = sources.downloads.loadModelsWithAutoRecovery(
      repo(variant), {files.model}, folder.parent_path(), sources.runtime, {}, files.variant());
  if (!models.contains(files.model)) throw AsrModelsException::loadingFailed("Failed to load " + files.model);
  // Read after the model, which a repair may have fetched again with them.
  return publishedModels(models.at(files.model), folder, files.model, variant);
}

}  // namespace

std::string_view rawValue(CtcModelVariant variant) {
  return variant == CtcModelVariant::ctc110m ? "ctc110m" : "ctc06b";
}

std::optional<CtcModelVariant> ctcModelVariant(std::string_view raw) {
  if (raw == "ctc110m") return CtcModelVariant::ctc110m;
  if (raw == "ctc06b") return CtcModelVariant::ctc06b;
  return std::nullopt;
}

std::string_view displayName(CtcModelVariant variant) {
  return variant == CtcModelVariant::ctc110m ? "Parakeet CTC 110M (hybrid)" : "Parakeet CTC 0.6B (pure)";
}

foundation::Repo repo(CtcModelVariant) { return foundation::Repo::parakeetCtc06b; }

CtcModels::CtcModels(std::shared_ptr<foundation::MLModel> melSpectrogram,
                     std::shared_ptr<foundation::MLModel> encoder, asr::ModelConfiguration configuration,
                     Vocabulary vocabulary, CtcModelVariant variant)
    : melSpectrogram_(std::move(melSpectrogram)),
      encoder_(std::move(encoder)),
      configuration_(configuration),
      vocabulary_(std::move(vocabulary)),
      variant_(variant) {
  // Its frame count is taken for the frames its features hold.
  if (melSpectrogram_)
    melSpectrogram_->expectOutputs(
        {{"mel_length", foundation::OutputMeaning::countOf({"melspectrogram_features", 2})}},
        failTheRescoring);
  if (encoder_)
    // The search takes either head's values as scores (a log-softmax of them), so each is
    // held to what a score may be.
    encoder_->expectOutputs({{"ctc_head_raw_output", foundation::OutputKind::logits},
                             {"ctc_head_output", foundation::OutputKind::logits}},
                            failTheRescoring);
}

CtcModels::CtcModels(std::shared_ptr<foundation::MLModel> logProbs, PublishedCtcConfig features,
                     asr::ModelConfiguration configuration, Vocabulary vocabulary, CtcModelVariant variant)
    : encoder_(std::move(logProbs)),
      layout_(CtcModelLayout::published),
      publishedConfig_(features),
      configuration_(configuration),
      vocabulary_(std::move(vocabulary)),
      variant_(variant) {
  if (encoder_) encoder_->expectOutputs({{"logprobs", foundation::OutputKind::logits}}, failTheRescoring);
}

fs::path CtcModels::defaultCacheDirectory(CtcModelVariant variant) {
  return foundation::DownloadUtils::defaultModelsDirectory() /
         std::string(foundation::folderName(repo(variant)));
}

bool CtcModels::modelsExist(const fs::path& folder) {
  if (PublishedCtcFiles::chosenIn(folder).allPresent(folder)) return true;
  std::error_code ignored;
  for (const std::string& model : Names::requiredModels()) {
    if (!fs::exists(folder / model, ignored)) return false;
  }
  return fs::exists(folder / Names::vocabularyFile, ignored);
}

CtcModelLayout CtcModels::detectLayout(const fs::path& folder) {
  return pairFilePresent(folder) && !PublishedCtcFiles::presentIn(folder) ? CtcModelLayout::pair
                                                                          : CtcModelLayout::published;
}

CtcModels::Vocabulary CtcModels::loadVocabulary(const fs::path& folder) {
  const fs::path file = folder / Names::vocabularyFile;
  tavrin::foundation::Json json;
  try {
    json = tavrin::foundation::parseJson(readVocabularyFile(file));
  } catch (const std::exception& error) {
    throw AsrModelsException::loadingFailed("CTC vocabulary at " + file.string() + ": " + error.what());
  }
  Vocabulary vocabulary;
  if (!json.is_object()) return vocabulary;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) return {};
  }
  for (const auto& [key, value] : json.items()) {
    if (const auto id = parseTokenId(key)) vocabulary[*id] = value.get<std::string>();
  }
  logger().info("Loaded CTC vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " +
                file.string());
  return vocabulary;
}

CtcModels CtcModels::load(const fs::path& folder, CtcModelVariant variant,
                          const asr::AsrModelSources& sources) {
  logger().info("Loading CTC models (" + std::string(displayName(variant)) + ") from: " + folder.string());
  if (variant == CtcModelVariant::ctc110m)
    logger().info("No published model serves the 110M variant; the published 0.6B model is used");
  if (detectLayout(folder) == CtcModelLayout::published) return loadPublished(folder, variant, sources);
  const asr::ModelConfiguration config = cpuConfiguration();
  foundation::SystemInfo::logOnce(foundation::AppLogger("DownloadUtils"));
  auto models = sources.downloads.loadModelsWithAutoRecovery(
      repo(variant), {Names::melSpectrogramFile, Names::audioEncoderFile}, folder.parent_path(),
      sources.runtime, {});
  if (!models.contains(Names::melSpectrogramFile) || !models.contains(Names::audioEncoderFile)) {
    throw AsrModelsException::loadingFailed("Failed to load CTC MelSpectrogram or AudioEncoder models");
  }
  logger().info("Loaded CTC models with compute units: " + asr::computeUnitsName(config.computeUnits));
  Vocabulary vocabulary = loadVocabulary(folder);
  logger().info("Successfully loaded CTC models (" + std::string(displayName(variant)) + ") and vocabulary");
  return {models.at(Names::melSpectrogramFile), models.at(Names::audioEncoderFile), config,
          std::move(vocabulary), variant};
}

CtcModels CtcModels::loadDirect(const fs::path& folder, CtcModelVariant variant,
                                foundation::ModelRuntime& runtime) {
  logger().info("Loading CTC models directly from: " + folder.string());
  const auto open = [&](const std::string& file) {
    return std::make_shared<foundation::MLModel>(
        runtime.loadModel(folder / file, {}),
        foundation::OutputContract{.model = fs::path(file).stem().string()});
  };
  if (detectLayout(folder) == CtcModelLayout::published) {
    const auto files = PublishedCtcFiles::chosenIn(folder);
    files.requirePresent(folder);
    return publishedModels(open(files.model), folder, files.model, variant);
  }
  auto melSpectrogram = open(Names::melSpectrogramFile);
  auto encoder = open(Names::audioEncoderFile);
  return {std::move(melSpectrogram), std::move(encoder), cpuConfiguration(), loadVocabulary(folder), variant};
}

fs::path CtcModels::download(const asr::AsrModelSources& sources, const std::optional<fs::path>& folder,
                             bool force, CtcModelVariant variant, const ProgressHandler& progress) {
  const fs::path target = targetFolder(folder, variant);
  logger().info("Preparing CTC models (" + std::string(displayName(variant)) + ") at: " + target.string());
  if (force) {
    if (fs::exists(target)) fs::remove_all(target);
  } else if (modelsExist(target)) {
    logger().info("CTC models already present at: " + target.string());
    return target;
  }
  downloadInto(sources, target, variant, progress);
  return target;
}

CtcModels CtcModels::downloadAndLoad(const asr::AsrModelSources& sources,
                                     const std::optional<fs::path>& folder, CtcModelVariant variant,
                                     const ProgressHandler& progress) {
  const fs::path target = targetFolder(folder, variant);
  logger().info("Preparing CTC models (" + std::string(displayName(variant)) + ") at: " + target.string());
  if (modelsExist(target)) {
    logger().info("CTC models already present at: " + target.string());
  } else {
    downloadInto(sources, target, variant, progress);
  }
  return load(target, variant, sources);
}

}  // namespace vocalframe::boosting
