#include "speech/diarization/offline/OfflineDiarizerModels.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "speech/diarization/SegmentationGraph.h"
#include "speech/diarization/SpeakerEmbeddingModel.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/GraphContract.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/Repo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::OfflineDiarizer;
using foundation::Repo;

constexpr const char* kVariant = "offline";
constexpr const char* kParametersFile = "plda-parameters.json";

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("OfflineDiarizerModels");
  return instance;
}

std::shared_ptr<foundation::MLModel> take(const foundation::DownloadUtils::LoadedModels& models,
                                          const char* file, const char* name) {
  const auto found = models.find(file);
  if (found == models.end() || !found->second) throw OfflineDiarizationException::modelNotLoaded(name);
  return found->second;
}

// A graph that is not the one the diarizer reads fails here, naming its file,
// rather than deep in a run.
void checkContracts(const OfflineDiarizerModels& models, const fs::path& folder) {
  try {
    SegmentationGraph::of(
        *models.segmentationModel,
        (folder / foundation::folderName(Repo::diarizer) / Names::segmentationFile).string());
    SpeakerEmbeddingModel::checkContract(
        *models.embeddingModel,
        (folder / foundation::folderName(Repo::speakerEmbedding) / Names::embeddingFile).string());
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw OfflineDiarizationException::modelNotLoaded(mismatch.what());
  }
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) throw std::runtime_error("Could not read " + file.string());
  return text.str();
}

std::vector<double> psiFromBytes(const std::vector<std::uint8_t>& bytes) {
  std::vector<double> psi;
  psi.reserve(bytes.size() / 4);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
        static_cast<std::uint32_t>(bytes[i + 2]) << 16 | static_cast<std::uint32_t>(bytes[i + 3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    psi.push_back(value);
  }
  return psi;
}

}  // namespace

fs::path OfflineDiarizerModels::defaultModelsDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory();
}

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& directory,
                                                  OfflineModelSources sources) {
  const fs::path folder = directory.value_or(defaultModelsDirectory());
  logger().info("Loading offline diarization models from " + folder.string());
  const auto start = std::chrono::steady_clock::now();
  // Compute units are a preference the CPU runtime has no use for.
  const auto main = sources.downloads.loadModelsWithAutoRecovery(
      Repo::diarizer, {Names::segmentationFile, Names::pldaRhoFile}, folder, sources.runtime, {}, kVariant);
  OfflineDiarizerModels models;
  models.segmentationModel = take(main, Names::segmentationFile, Names::segmentation);
  models.pldaRhoModel = take(main, Names::pldaRhoFile, Names::pldaRho);
  // The embedding graph is published in a repository of its own.
  const auto embedding = sources.downloads.loadModelsWithAutoRecovery(
      Repo::speakerEmbedding, {Names::embeddingFile}, folder, sources.runtime, {});
  models.embeddingModel = take(embedding, Names::embeddingFile, Names::embedding);
  checkContracts(models, folder);
  models.pldaPsi = loadPldaPsi(folder);
  models.compilationDuration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logger().info("Offline diarization models ready (compile: " +
                foundation::fixedDecimals(models.compilationDuration, 3) +
                "s, computeUnits: segmentation/embedding/plda=.all)");
  return models;
}

std::vector<double> OfflineDiarizerModels::loadPldaPsi(const fs::path& directory) {
  const fs::path candidates[] = {
      directory / kParametersFile,
      directory / std::string(foundation::folderName(Repo::diarizer)) / kParametersFile,
      directory / "speaker-diarization-offline" / kParametersFile};
  const fs::path* found = nullptr;
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::exists(candidate, error)) {
      found = &candidate;
      break;
    }
  }
  if (found == nullptr)
    throw OfflineDiarizationException::processingFailed("PLDA parameters file not found in " +
                                                        directory.string());
  const tavrin::foundation::Json json = tavrin::foundation::parseJson(readFile(*found));
  const auto decodeFailed = [] {
    return OfflineDiarizationException::processingFailed("Failed to decode PLDA psi parameters");
  };
  if (!json.is_object() || !json.contains("tensors") || !json["tensors"].is_object()) throw decodeFailed();
  const auto& tensors = json["tensors"];
  if (!tensors.contains("psi") || !tensors["psi"].is_object()) throw decodeFailed();
  const auto& psi = tensors["psi"];
  if (!psi.contains("data_base64") || !psi["data_base64"].is_string()) throw decodeFailed();
  const auto bytes = tavrin::foundation::base64DecodeIgnoringUnknown(psi["data_base64"].get<std::string>());
  if (!bytes) throw decodeFailed();
  if (bytes->size() < 4) throw OfflineDiarizationException::processingFailed("PLDA psi tensor is empty");
  return psiFromBytes(*bytes);
}

}  // namespace vocalframe::diarization::offline
