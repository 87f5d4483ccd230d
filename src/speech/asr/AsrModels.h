#pragma once
// One loaded set of the recogniser's four models and its vocabulary, and the
// operations that find, download, check and load a set: the v2 and v3
// versions, the folder convention, the two-stage load with one cache repair per
// downloader call, and the vocabulary file. Blocking: run off the main thread.
// A missing or unusable model runtime is a load error and never deletes models.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "speech/foundation/ComputeUnits.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/foundation/PackageError.h"
#include "speech/foundation/Repo.h"

namespace vocalframe::asr {

enum class AsrModelVersion { v2, v3 };

// Which file set a model folder holds: the four split models with
// "parakeet_vocab.json", or the published export (front end, encoder, one
// decoder-and-joint graph, "vocab.txt"), whose graphs take audio of any length.
enum class AsrModelLayout { split, published };

struct ModelConfiguration {
  foundation::ComputeUnits computeUnits = foundation::ComputeUnits::cpuAndNeuralEngine;
  bool allowLowPrecisionAccumulationOnGPU = true;
  bool operator==(const ModelConfiguration&) const = default;
};

enum class AsrModelsError { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

class AsrModelsException : public foundation::PackageError<AsrModelsError> {
 public:
  static AsrModelsException modelNotFound(const std::string& name, const std::filesystem::path& location);
  static AsrModelsException downloadFailed(const std::string& text);
  static AsrModelsException loadingFailed(const std::string& text);
  static AsrModelsException modelCompilationFailed(const std::string& text);

 private:
  using PackageError::PackageError;
};

// Where models come from: the runtime that opens them and the downloader that fetches them.
struct AsrModelSources {
  foundation::ModelRuntime& runtime;
  foundation::DownloadUtils& downloads;
};

// Reads one environment variable; the process environment unless a test gives another.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup processEnvironment();

struct AsrModels {
  std::shared_ptr<foundation::MLModel> encoder;
  std::shared_ptr<foundation::MLModel> preprocessor;
  std::shared_ptr<foundation::MLModel> decoder;
  std::shared_ptr<foundation::MLModel> joint;
  ModelConfiguration configuration;
  std::map<int, std::string> vocabulary;
  AsrModelVersion version = AsrModelVersion::v3;
  AsrModelLayout layout = AsrModelLayout::split;
  // The blank token when the models fix it (the published layout's last vocabulary id).
  std::optional<int> blankId;

  // The blank token the models fix: `blankId`, or v2's 1024; none when the decoder's
  // configuration gives it.
  std::optional<int> fixedBlankId() const;
  // Tells each model what its outputs mean to the recogniser (see `foundation::OutputContract`);
  // a load does it, and so does a manager given models made otherwise.
  void expectOutputs() const;

  static foundation::Repo repo(AsrModelVersion version);
  static std::string folderName(AsrModelVersion version);
  static const std::set<std::string>& requiredModelNames();

  // <models directory>/<the version's folder>.
  static std::filesystem::path defaultCacheDirectory(AsrModelVersion version = AsrModelVersion::v3);
  static ModelConfiguration defaultConfiguration();
  // CPU only whenever the environment has `CI` (any value).
  static ModelConfiguration optimizedConfiguration(
      bool enableFloat16, const EnvironmentLookup& environment = processEnvironment());

  // Each operation that takes a directory works on its parent joined with the
  // version's folder name. Throws `AsrModelsException`, the downloader's and the runtime's errors.
  static AsrModels load(const std::filesystem::path& directory, const AsrModelSources& sources,
                        std::optional<ModelConfiguration> configuration = std::nullopt,
                        AsrModelVersion version = AsrModelVersion::v3);
  static AsrModels loadFromCache(const AsrModelSources& sources,
                                 std::optional<ModelConfiguration> configuration, AsrModelVersion version);
  static std::filesystem::path download(const AsrModelSources& sources,
                                        const std::optional<std::filesystem::path>& directory, bool force,
                                        AsrModelVersion version,
                                        const foundation::DownloadUtils::ProgressHandler& progress = nullptr);
  static AsrModels downloadAndLoad(const AsrModelSources& sources,
                                   const std::optional<std::filesystem::path>& directory = std::nullopt,
                                   std::optional<ModelConfiguration> configuration = std::nullopt,
                                   AsrModelVersion version = AsrModelVersion::v3,
                                   const foundation::DownloadUtils::ProgressHandler& progress = nullptr);
  static bool modelsExist(const std::filesystem::path& directory,
                          std::optional<AsrModelVersion> version = std::nullopt);
  static bool isModelValid(AsrModelVersion version, foundation::ModelRuntime& runtime);
  static std::optional<AsrModelVersion> detectVersion(const std::filesystem::path& location);
  // The split layout when its set is complete, or when some of its files and
  // none of the published ones are present; the published layout otherwise
  // (an empty folder included: that is what the repositories hold).
  static AsrModelLayout detectLayout(const std::filesystem::path& folder);
  static std::map<int, std::string> loadVocabulary(const std::filesystem::path& directory,
                                                   AsrModelVersion version);
};

// The encoder's options for a compute units choice: as many intra-op threads as
// the process may use cores (at most 8) for the choices that allow more than the
// CPU alone, one for CPU only. The other models get one, except:
foundation::ModelOptions encoderModelOptions(foundation::ComputeUnits units);
// The published decoder-and-joint graph's options: the encoder's threads, at most two.
foundation::ModelOptions decoderJointModelOptions(foundation::ComputeUnits units);

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown(<raw value>)".
std::string computeUnitsName(foundation::ComputeUnits units);

}  // namespace vocalframe::asr
