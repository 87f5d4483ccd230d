// Loading a repository's models through the model runtime, downloading first
// when the cache is incomplete, and the one cache repair, which keeps the
// damaged folder aside until a fresh copy has loaded.

#include <chrono>
#include <string_view>

#include "runtime/Cancellation.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDamagedMarker = ".damaged-";

// Moves `folder` to "<folder>.damaged-<milliseconds since 1970>" beside it,
// removing older copies of it first, so at most one is kept. Nothing when there
// is no folder or it cannot be moved (then nothing may be deleted either).
std::optional<fs::path> moveAside(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return std::nullopt;
  const std::string prefix = folder.filename().string() + std::string(kDamagedMarker);
  for (const auto& item : fs::directory_iterator(folder.parent_path(), error)) {
    std::error_code ignored;
    if (item.path().filename().string().starts_with(prefix)) fs::remove_all(item.path(), ignored);
  }
  const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  fs::path aside = folder;
  aside += std::string(kDamagedMarker) + std::to_string(stamp.count());
  fs::rename(folder, aside, error);
  if (error) return std::nullopt;
  return aside;
}

// Puts the folder moved aside back in place of whatever a failed repair left there.
void putBack(const fs::path& folder, const std::optional<fs::path>& aside) {
  if (!aside) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::rename(*aside, folder, ignored);
}

bool allPresent(const fs::path& folder, const std::set<std::string>& names) {
  std::error_code error;
  return std::all_of(names.begin(), names.end(),
                     [&](const std::string& name) { return fs::exists(folder / name, error); });
}

}  // namespace

DownloadUtils::LoadedModels DownloadUtils::loadModels(Repo repo, const std::vector<std::string>& modelFiles,
                                                      const fs::path& directory, ModelRuntime& runtime,
                                                      const ModelOptions& options,
                                                      const std::optional<std::string>& variant) {
  SystemInfo::logOnce(logger_);
  fs::create_directories(directory);
  const fs::path repoFolder = directory / folderName(repo);
  if (allPresent(repoFolder, ModelNames::getRequiredModelNames(repo, variant))) {
    logger_.info("Found " + std::string(folderName(repo)) + " locally, no download needed");
  } else {
    logger_.info("Models not found in cache at " + repoFolder.string());
    try {
      downloadRepo(repo, directory, variant);
    } catch (const tavrin::runtime::CancellationError&) {
      throw;  // a stop is no failure of the download
    } catch (const std::exception& error) {
      throw ModelLoadException::downloadFailed(error.what());
    }
  }

  LoadedModels models;
  for (const auto& name : modelFiles) {
    const fs::path path = repoFolder / name;
    std::error_code error;
    if (!fs::exists(path, error))
      throw ModelLoadException::cacheCorrupted(path.string(), "Model file not found: " + name);
    if (!fs::is_regular_file(path, error)) {
      throw ModelLoadException::cacheCorrupted(path.string(), "Model path is not a file: " + name);
    }
    // An empty file is what an interrupted copy leaves: the cache is damaged.
    if (fs::file_size(path, error) == 0) {
      logger_.error("Empty model file " + name);
      throw ModelLoadException::cacheCorrupted(path.string(), "Empty model file: " + name);
    }
    const auto start = std::chrono::steady_clock::now();
    try {
      models.emplace(name, std::make_shared<MLModel>(runtime.loadModel(path, options)));
    } catch (const ModelRuntimeException& failure) {
      // Only the runtime's refusal of the file is a damaged model; a missing
      // runtime is its own error and must never cost the user their models.
      if (failure.code() != ModelRuntimeError::modelRefused) throw;
      throw ModelLoadException::compilationFailed(path.string(), failure.what());
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    logger_.info("Compiled model " + name + " in " + fixedDecimals(milliseconds, 2) +
                 " ms :: " + SystemInfo::summary());
  }
  return models;
}

DownloadUtils::LoadedModels DownloadUtils::loadModelsWithAutoRecovery(
    Repo repo, const std::vector<std::string>& modelFiles, const fs::path& directory, ModelRuntime& runtime,
    const ModelOptions& options, const std::optional<std::string>& variant) {
  SystemInfo::logOnce(logger_);
  LoadedModels models;
  readWithOneRepair(
      repo, directory, [&] { models = loadModels(repo, modelFiles, directory, runtime, options, variant); },
      [](const std::exception& error) {
        const auto* load = dynamic_cast<const ModelLoadException*>(&error);
        if (!load) return ReadFailure::other;
        return load->code() == ModelLoadError::downloadFailed ? ReadFailure::downloadFailed
                                                              : ReadFailure::damagedFiles;
      });
  return models;
}

void DownloadUtils::readWithOneRepair(Repo repo, const fs::path& directory, const std::function<void()>& read,
                                      const ReadFailureKind& kind) {
  std::exception_ptr damage;
  try {
    read();
    return;
  } catch (const std::exception& error) {
    if (kind(error) != ReadFailure::damagedFiles) throw;
    logger_.warning(std::string("Load failed with recoverable cache issue: ") + error.what());
    damage = std::current_exception();
  }
  logger_.info("Deleting cache and re-downloading...");
  const fs::path folder = directory / folderName(repo);
  const auto aside = moveAside(folder);
  try {
    read();
    std::error_code ignored;
    if (aside) fs::remove_all(*aside, ignored);
  } catch (const std::exception& error) {
    putBack(folder, aside);
    // An unreachable registry says nothing about the files: the user reads what was wrong with them.
    if (kind(error) == ReadFailure::downloadFailed) std::rethrow_exception(damage);
    throw;
  } catch (...) {
    putBack(folder, aside);
    throw;
  }
}

}  // namespace vocalframe::foundation
