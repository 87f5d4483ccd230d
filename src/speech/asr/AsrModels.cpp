#include "speech/asr/AsrModels.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "foundation/Json.h"
#include "foundation/ProcessEnvironment.h"
#include "runtime/Cancellation.h"
#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/DecoderJointAdapter.h"
#include "speech/asr/PublishedModelFiles.h"
#include "speech/asr/TdtConfig.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/UsableCores.h"

namespace vocalframe::asr {

namespace fs = std::filesystem;
using foundation::ComputeUnits;
using foundation::DownloadUtils;
namespace Names = foundation::ModelNames::ASR;

namespace {

const foundation::AppLogger& logger() {
  static const foundation::AppLogger shared("AsrModels");
  return shared;
}

// Beyond this many threads the encoder gains little and capture loses cores.
constexpr int kMaxEncoderThreads = 8;
// The published decoder-and-joint graph reads all its weights (two LSTM layers
// and the joint's 640 x 8198 projection) for every step: a second core shares
// those reads; more cores would mostly add hand-over cost to each short step.
constexpr int kMaxDecoderJointThreads = 2;

// Which of the recogniser's models a load is for: each gets its own threads.
enum class AsrModelRole { small, encoder, decoderJoint };

// The threads each model may use. The encoder runs whole chunks and scales with
// the cores this process may use; the published decoder-and-joint graph gets two; the
// preprocessor and the split layout's decoder and joint run one small step at a
// time, where more threads only add hand-over cost.
foundation::ModelOptions modelOptions(ComputeUnits units, AsrModelRole role = AsrModelRole::small) {
  switch (role) {
    case AsrModelRole::encoder:
      return encoderModelOptions(units);
    case AsrModelRole::decoderJoint:
      return decoderJointModelOptions(units);
    case AsrModelRole::small:
      break;
  }
  return {};
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Says how many threads the encoder got and what set that count, so that a slow
// recogniser on a machine with shared cores can be told from a slow machine.
void logEncoderThreads(const foundation::ModelOptions& options) {
  const auto usable = foundation::usableCores();
  logger().info("Encoder threads: " + std::to_string(options.intraOpThreads) + " (" +
                std::to_string(usable.count) + " usable cores, from the " +
                foundation::coreLimitName(usable.limit) + ")");
}

fs::path versionFolder(const fs::path& directory, AsrModelVersion version) {
  return directory.parent_path() / AsrModels::folderName(version);
}

// One downloader call for `files`, repaired once when the cache is damaged.
DownloadUtils::LoadedModels loadWithRepair(const AsrModelSources& sources, AsrModelVersion version,
                                           const std::vector<std::string>& files, const fs::path& parent,
                                           ComputeUnits units, AsrModelRole role = AsrModelRole::small,
                                           const std::optional<std::string>& variant = std::nullopt) {
  foundation::SystemInfo::logOnce(foundation::AppLogger("DownloadUtils"));
  const auto options = modelOptions(units, role);
  auto models = sources.downloads.loadModelsWithAutoRecovery(AsrModels::repo(version), files, parent,
                                                             sources.runtime, options, variant);
  for (const auto& file : files) {
    if (models.contains(file))
      logger().info("Loaded " + file + " with compute units: " + computeUnitsName(units));
  }
  if (role == AsrModelRole::encoder && units != ComputeUnits::cpuOnly) logEncoderThreads(options);
  return models;
}

// Fetches what a folder of the published layout lacks: every file for an empty folder
// (the int8 forms), only the missing ones for a folder the user filled by hand. When a
// hand-filled folder cannot be completed, the fault is its first missing file, with
// the download's failure nested as the reason.
void completePublishedFolder(const AsrModelSources& sources, const fs::path& folder, AsrModelVersion version,
                             const DownloadUtils::ProgressHandler& progress) {
  const auto files = PublishedModelFiles::chosenIn(folder);
  if (files.allPresent(folder)) return;
  const bool filledByHand = PublishedModelFiles::presentIn(folder);
  try {
    sources.downloads.downloadRepo(AsrModels::repo(version), folder.parent_path(), files.variant(), progress);
  } catch (const tavrin::runtime::CancellationError&) {
    throw;
  } catch (...) {
    const auto missing = files.firstMissing(folder);
    if (!filledByHand || !missing) throw;
    std::throw_with_nested(AsrModelsException::modelNotFound(*missing, folder / *missing));
  }
}

bool splitSetPresent(const fs::path& folder) {
  std::error_code error;
  for (const auto& name : AsrModels::requiredModelNames()) {
    if (!fs::exists(folder / name, error)) return false;
  }
  return fs::exists(folder / Names::vocabularyFile, error);
}

bool anySplitFilePresent(const fs::path& folder) {
  std::error_code error;
  const auto& names = AsrModels::requiredModelNames();
  return fs::exists(folder / Names::vocabularyFile, error) ||
         std::any_of(names.begin(), names.end(),
                     [&](const auto& name) { return fs::exists(folder / name, error); });
}

std::shared_ptr<foundation::MLModel> loadedOne(const AsrModelSources& sources, AsrModelVersion version,
                                               const std::string& file, const fs::path& folder,
                                               ComputeUnits units, AsrModelRole role, const char* variant) {
  auto models = loadWithRepair(sources, version, {file}, folder.parent_path(), units, role, variant);
  if (!models.contains(file)) throw AsrModelsException::loadingFailed("Failed to load " + file);
  return models.at(file);
}

// The graph's width must hold every vocabulary id and the duration bins, or
// tokens would be read as durations (or the reverse).
void checkDecoderJointWidth(const foundation::MLModel& decoderJoint, const std::string& file, int tokens) {
  const auto width = decoderJointOutputWidth(decoderJoint);
  if (width && *width != tokens + kPublishedDurationLogits) {
    throw AsrModelsException::loadingFailed(file + ": its output row has " + std::to_string(*width) +
                                            " values, but " + Names::Published::vocabularyFile + " gives " +
                                            std::to_string(tokens) + " tokens and " +
                                            std::to_string(kPublishedDurationLogits) + " durations");
  }
}

// The joint may give any id below the blank, the vocabulary's last: one it lacks would drop a
// word unseen. The published files name every id, 8193 lines in v3 and 1025 in v2.
void checkVocabularyNamesEveryToken(const std::map<int, std::string>& vocabulary, int tokens) {
  if (static_cast<int>(vocabulary.size()) == tokens) return;
  throw AsrModelsException::loadingFailed(std::string(Names::Published::vocabularyFile) + " names " +
                                          std::to_string(vocabulary.size()) + " tokens, but its ids run to " +
                                          std::to_string(tokens - 1) + ", so the model gives " +
                                          std::to_string(tokens));
}

void checkFrontEndBands(const foundation::MLModel& frontEnd) {
  for (const auto& output : frontEnd.outputDescriptions()) {
    if (output.name == "features" && output.shape.size() == 3 && output.shape[1] >= 0 &&
        output.shape[1] != kPublishedFeaturesSize) {
      throw AsrModelsException::loadingFailed(std::string(Names::Published::frontEndFile) + " gives " +
                                              std::to_string(output.shape[1]) + " mel bands, not " +
                                              std::to_string(kPublishedFeaturesSize));
    }
  }
}

AsrModels loadPublished(const fs::path& folder, const AsrModelSources& sources,
                        const ModelConfiguration& config, AsrModelVersion version) {
  completePublishedFolder(sources, folder, version, nullptr);
  const auto files = PublishedModelFiles::chosenIn(folder);
  AsrModels models;
  models.preprocessor = loadedOne(sources, version, Names::Published::frontEndFile, folder,
                                  ComputeUnits::cpuOnly, AsrModelRole::small, files.variant());
  checkPublishedConfig(folder);
  checkFrontEndBands(*models.preprocessor);
  models.encoder = loadedOne(sources, version, files.encoder, folder, config.computeUnits,
                             AsrModelRole::encoder, files.variant());
  auto decoderJoint = loadedOne(sources, version, files.decoderJoint, folder, config.computeUnits,
                                AsrModelRole::decoderJoint, files.variant());
  // Read after the models, which a repair may have fetched again with it.
  models.vocabulary = readVocabularyLines(folder / Names::Published::vocabularyFile);
  const int tokens = models.vocabulary.empty() ? 0 : models.vocabulary.rbegin()->first + 1;
  checkVocabularyNamesEveryToken(models.vocabulary, tokens);
  checkDecoderJointWidth(*decoderJoint, files.decoderJoint, tokens);
  auto adapted = adaptDecoderJoint(std::move(decoderJoint), tokens, kPublishedDurationLogits);
  models.decoder = std::move(adapted.decoder);
  models.joint = std::move(adapted.joint);
  models.configuration = config;
  models.version = version;
  models.layout = AsrModelLayout::published;
  models.blankId = tokens - 1;
  models.expectOutputs();
  logger().info("Loaded the published ASR models (" + std::string(files.int8 ? "int8" : "float") + ") from " +
                folder.string());
  return models;
}

std::optional<int> parseTokenId(const std::string& key) {
  std::string_view digits = key;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

AsrModelsException AsrModelsException::modelNotFound(const std::string& name, const fs::path& location) {
  return {AsrModelsError::modelNotFound, "ASR model '" + name + "' not found at: " + location.string()};
}
AsrModelsException AsrModelsException::downloadFailed(const std::string& text) {
  return {AsrModelsError::downloadFailed, "Failed to download ASR models: " + text};
}
AsrModelsException AsrModelsException::loadingFailed(const std::string& text) {
  return {AsrModelsError::loadingFailed, "Failed to load ASR models: " + text};
}
AsrModelsException AsrModelsException::modelCompilationFailed(const std::string& text) {
  return {AsrModelsError::modelCompilationFailed,
          "Could not load the ASR models: " + text + ". Try deleting the models and re-downloading."};
}

foundation::ModelOptions encoderModelOptions(ComputeUnits units) {
  // CPU only is also the choice under CI, which keeps its single thread.
  if (units == ComputeUnits::cpuOnly) return {};
  return {std::clamp(foundation::usableCores().count, 1, kMaxEncoderThreads)};
}

foundation::ModelOptions decoderJointModelOptions(ComputeUnits units) {
  return {std::min(encoderModelOptions(units).intraOpThreads, kMaxDecoderJointThreads)};
}

EnvironmentLookup processEnvironment() {
  return [](const char* name) { return tavrin::foundation::environmentValue(name); };
}

std::string computeUnitsName(ComputeUnits units) {
  switch (units) {
    case ComputeUnits::cpuOnly:
      return "cpuOnly";
    case ComputeUnits::cpuAndGPU:
      return "cpuAndGPU";
    case ComputeUnits::all:
      return "all";
    case ComputeUnits::cpuAndNeuralEngine:
      return "cpuAndNeuralEngine";
  }
  return "unknown(" + std::to_string(static_cast<int>(units)) + ")";
}

// Every output the recogniser reads is checked as it comes from its model, so that a NaN or
// an infinity, a frame count that its input could not give, or a token past the vocabulary
// fails the transcription naming the model and the output rather than becoming words or
// cutting them short; the decoder's states are answered for by the decisions they lead to.
// Each count holds what every published version of its file gives:
// - The published front end counts floor(samples / 160) or one more. The v2 and v3
//   repositories' front ends of May and August 2025 count every centred frame, samples / 160
//   + 1 (a public copy of the v3 one counts 126 frames for 20,000 samples); the exporter's
//   front end since late November 2025 counts samples / 160. The encoder masks by the count it
//   is given, so both transcribe alike.
// - The published encoder counts ceil(frames / 8) of the frames it is given: the v2 and v3
//   repositories' encoders (float and int8) subsample with three stride-2 convolutions of
//   kernel 3 and padding 1, which compute their count from the count given, whatever the
//   front end's rounding.
// - No published export of the split layout is known: its encoder counts at least the whole
//   1280-sample frames of its audio and at most the frames it gives.
void AsrModels::expectOutputs() const {
  using foundation::CountRule;
  using foundation::OutputMeaning;
  using foundation::Rounding;
  if (!preprocessor || !encoder || !decoder || !joint) return;
  const auto raise = [](const std::string& fault) { throw ASRException::processingFailed(fault); };
  preprocessor->expectOutputs(
      {{"features_lens", OutputMeaning::countOf({"features", 2, "waveforms_lens", ASRConstants::melHopLength,
                                                 Rounding::down, 1})},
       {"mel_length", OutputMeaning::countOf({"mel", 2})}},
      raise);
  encoder->expectOutputs(
      {{"encoded_lengths",
        OutputMeaning::countOf({"outputs", 2, "length", kPublishedSubsamplingFactor, Rounding::up})},
       {"encoder_length",
        OutputMeaning::countOf({"encoder", 2, "audio_length", ASRConstants::samplesPerEncoderFrame,
                                Rounding::down, std::nullopt})}},
      raise);
  decoder->expectOutputs({{"h_out", foundation::OutputKind::state}, {"c_out", foundation::OutputKind::state}},
                         raise);
  const int blank = fixedBlankId().value_or(TdtConfig().blankId);
  joint->expectOutputs({{"token_prob", foundation::OutputKind::probabilities},
                        {"token_id", OutputMeaning::indexBelow(blank + 1)}},
                       raise);
}

std::optional<int> AsrModels::fixedBlankId() const {
  if (!blankId && version == AsrModelVersion::v2) return 1024;
  return blankId;
}

foundation::Repo AsrModels::repo(AsrModelVersion version) {
  return version == AsrModelVersion::v2 ? foundation::Repo::parakeetV2 : foundation::Repo::parakeet;
}

std::string AsrModels::folderName(AsrModelVersion version) {
  return std::string(foundation::folderName(repo(version)));
}

const std::set<std::string>& AsrModels::requiredModelNames() { return Names::requiredModels(); }

fs::path AsrModels::defaultCacheDirectory(AsrModelVersion version) {
  return DownloadUtils::defaultModelsDirectory() / folderName(version);
}

ModelConfiguration AsrModels::defaultConfiguration() { return {ComputeUnits::cpuAndNeuralEngine, true}; }

ModelConfiguration AsrModels::optimizedConfiguration(bool enableFloat16,
                                                     const EnvironmentLookup& environment) {
  const bool ci = environment("CI").has_value();
  return {ci ? ComputeUnits::cpuOnly : ComputeUnits::cpuAndNeuralEngine, enableFloat16};
}

AsrModels AsrModels::load(const fs::path& directory, const AsrModelSources& sources,
                          std::optional<ModelConfiguration> configuration, AsrModelVersion version) {
  logger().info("Loading ASR models from: " + directory.string());
  const ModelConfiguration config = configuration.value_or(defaultConfiguration());
  const fs::path parent = directory.parent_path();
  if (detectLayout(versionFolder(directory, version)) == AsrModelLayout::published)
    return loadPublished(versionFolder(directory, version), sources, config, version);

  AsrModels models;
  auto first = loadWithRepair(sources, version, {Names::preprocessorFile}, parent, ComputeUnits::cpuOnly);
  auto second = loadWithRepair(sources, version, {Names::encoderFile}, parent, config.computeUnits,
                               AsrModelRole::encoder);
  if (first.contains(Names::preprocessorFile)) models.preprocessor = first.at(Names::preprocessorFile);
  if (second.contains(Names::encoderFile)) models.encoder = second.at(Names::encoderFile);
  if (!models.preprocessor || !models.encoder) {
    throw AsrModelsException::loadingFailed("Failed to load preprocessor or encoder model");
  }
  auto rest =
      loadWithRepair(sources, version, {Names::decoderFile, Names::jointFile}, parent, config.computeUnits);
  if (!rest.contains(Names::decoderFile) || !rest.contains(Names::jointFile)) {
    throw AsrModelsException::loadingFailed("Failed to load decoder or joint model");
  }
  models.decoder = rest.at(Names::decoderFile);
  models.joint = rest.at(Names::jointFile);
  models.vocabulary = loadVocabulary(directory, version);
  models.configuration = config;
  models.version = version;
  models.expectOutputs();
  logger().info("Successfully loaded all ASR models with optimized compute units");
  return models;
}

AsrModels AsrModels::loadFromCache(const AsrModelSources& sources,
                                   std::optional<ModelConfiguration> configuration, AsrModelVersion version) {
  return load(defaultCacheDirectory(version), sources, configuration, version);
}

fs::path AsrModels::download(const AsrModelSources& sources, const std::optional<fs::path>& directory,
                             bool force, AsrModelVersion version,
                             const DownloadUtils::ProgressHandler& progress) {
  const fs::path target = directory.value_or(defaultCacheDirectory(version));
  logger().info("Downloading ASR models to: " + target.string());
  if (force) {
    if (fs::exists(target)) fs::remove_all(target);
  } else if (modelsExist(target, version)) {
    logger().info("ASR models already present at: " + target.string());
    return target;
  }
  completePublishedFolder(sources, target, version, progress);
  logger().info("Successfully downloaded ASR models");
  return target;
}

AsrModels AsrModels::downloadAndLoad(const AsrModelSources& sources, const std::optional<fs::path>& directory,
                                     std::optional<ModelConfiguration> configuration, AsrModelVersion version,
                                     const DownloadUtils::ProgressHandler& progress) {
  const fs::path target = directory.value_or(defaultCacheDirectory(version));
  logger().info("Downloading ASR models to: " + target.string());
  if (modelsExist(target, version)) {
    logger().info("ASR models already present at: " + target.string());
  } else {
    completePublishedFolder(sources, target, version, progress);
    logger().info("Successfully downloaded ASR models");
  }
  return load(target, sources, configuration, version);
}

bool AsrModels::modelsExist(const fs::path& directory, std::optional<AsrModelVersion> version) {
  const AsrModelVersion chosen = version ? *version : detectVersion(directory).value_or(AsrModelVersion::v3);
  const fs::path folder = versionFolder(directory, chosen);
  return splitSetPresent(folder) || PublishedModelFiles::chosenIn(folder).allPresent(folder);
}

AsrModelLayout AsrModels::detectLayout(const fs::path& folder) {
  const bool split =
      splitSetPresent(folder) || (anySplitFilePresent(folder) && !PublishedModelFiles::presentIn(folder));
  return split ? AsrModelLayout::split : AsrModelLayout::published;
}

bool AsrModels::isModelValid(AsrModelVersion version, foundation::ModelRuntime& runtime) {
  const fs::path directory = defaultCacheDirectory(version);
  if (!modelsExist(directory, version)) {
    logger().info("Model validation failed: model files not found");
    return false;
  }
  const fs::path folder = versionFolder(directory, version);
  std::vector<std::pair<std::string, std::string>> models = {{"Preprocessor", Names::preprocessorFile},
                                                             {"Encoder", Names::encoderFile},
                                                             {"Decoder", Names::decoderFile},
                                                             {"Joint", Names::jointFile}};
  if (detectLayout(folder) == AsrModelLayout::published) {
    const auto files = PublishedModelFiles::chosenIn(folder);
    models = {{"Preprocessor", Names::Published::frontEndFile},
              {"Encoder", files.encoder},
              {"Decoder and joint", files.decoderJoint}};
  }
  for (const auto& [label, file] : models) {
    try {
      runtime.loadModel(folder / file, modelOptions(ComputeUnits::cpuOnly));
    } catch (const std::exception& error) {
      logger().error(std::string("Model validation failed: ") + label + " - " + error.what());
      return false;
    }
  }
  return true;
}

std::optional<AsrModelVersion> AsrModels::detectVersion(const fs::path& location) {
  const std::string path = lowercase(location.string());
  for (AsrModelVersion version : {AsrModelVersion::v2, AsrModelVersion::v3}) {
    if (path.find(lowercase(folderName(version))) != std::string::npos) return version;
  }
  return std::nullopt;
}

std::map<int, std::string> AsrModels::loadVocabulary(const fs::path& directory, AsrModelVersion version) {
  const fs::path file = versionFolder(directory, version) / Names::vocabularyFile;
  std::error_code missing;
  if (!fs::exists(file, missing)) {
    logger().warning("Vocabulary file not found at " + file.string() +
                     ". Please ensure the vocab file is downloaded with the models.");
    throw AsrModelsException::modelNotFound(Names::vocabularyFile, file);
  }
  tavrin::foundation::Json json;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("The file could not be opened");
    std::stringstream text;
    text << in.rdbuf();
    json = tavrin::foundation::parseJson(text.str());
  } catch (const std::exception& error) {
    logger().error("Failed to load or parse vocabulary file at " + file.string() + ": " + error.what());
    throw AsrModelsException::loadingFailed("Vocabulary parsing failed");
  }
  std::map<int, std::string> vocabulary;
  const bool objectOfTexts = json.is_object() && std::all_of(json.begin(), json.end(), [](const auto& value) {
                               return value.is_string();
                             });
  if (objectOfTexts) {
    for (const auto& [key, value] : json.items()) {
      if (auto id = parseTokenId(key)) vocabulary[*id] = value.template get<std::string>();
    }
  }
  logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " +
                file.string());
  return vocabulary;
}

}  // namespace vocalframe::asr
