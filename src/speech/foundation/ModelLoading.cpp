// Loading a repository's models through the model runtime, downloading first
// when the cache is incomplete, and the one repair of a file that does not load,
// which keeps it aside until a fresh copy has loaded.

#include <chrono>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Cancellation.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDamagedMarker = ".damaged-";

// A model file moved aside for a fresh copy, with the external weights beside it.
struct Aside {
  std::vector<std::pair<fs::path, fs::path>> moved;  // (where it was, where it is)
};

// Moves `file` and its "<file>.data" to "<name>.damaged-<milliseconds since 1970>"
// beside them, removing older such copies of them first, so at most one is kept.
// What cannot be moved stays (and nothing of it may be deleted either).
Aside moveAside(const fs::path& file) {
  Aside aside;
  const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  fs::path weights = file;
  weights += ".data";
  for (const fs::path& path : {file, weights}) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) continue;
    const std::string prefix = path.filename().string() + std::string(kDamagedMarker);
    for (const auto& item : fs::directory_iterator(path.parent_path(), error)) {
      std::error_code ignored;
      if (item.path().filename().string().starts_with(prefix)) fs::remove_all(item.path(), ignored);
    }
    fs::path moved = path;
    moved += std::string(kDamagedMarker) + std::to_string(stamp.count());
    fs::rename(path, moved, error);
    if (!error) aside.moved.emplace_back(path, moved);
  }
  return aside;
}

// Puts what was moved aside back in place of whatever a failed repair left there.
void putBack(const Aside& aside) {
  for (const auto& [path, moved] : aside.moved) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::rename(moved, path, ignored);
  }
}

void removeAside(const Aside& aside) {
  for (const auto& [path, moved] : aside.moved) {
    std::error_code ignored;
    fs::remove_all(moved, ignored);
  }
}

bool allPresent(const fs::path& folder, const std::set<std::string>& names) {
  return std::all_of(names.begin(), names.end(),
                     [&](const std::string& name) { return DownloadUtils::fileInPlace(folder / name); });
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
      std::throw_with_nested(ModelLoadException::downloadFailed(error.what()));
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
      models.emplace(name, std::make_shared<MLModel>(runtime.loadModel(path, options),
                                                     OutputContract{.model = path.stem().string()}));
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
  int reads = 0;
  std::string firstDamaged;
  bool freshCopyRefused = false;
  try {
    readWithOneRepair(
        [&] {
          ++reads;
          models = loadModels(repo, modelFiles, directory, runtime, options, variant);
        },
        [&](const std::exception& error) -> ReadFailure {
          const auto* load = dynamic_cast<const ModelLoadException*>(&error);
          if (!load) return {};
          if (load->code() == ModelLoadError::downloadFailed) return {ReadFailure::Kind::downloadFailed, {}};
          if (reads == 1) firstDamaged = load->path();
          if (reads == 2 && load->code() == ModelLoadError::compilationFailed && load->path() == firstDamaged)
            freshCopyRefused = true;
          return {ReadFailure::Kind::damagedFiles, {load->path()}};
        });
  } catch (const ModelLoadException& error) {
    // A fresh copy that does not load either: another download will not mend it.
    if (freshCopyRefused && error.code() == ModelLoadError::compilationFailed && error.path() == firstDamaged)
      throw ModelLoadException::unloadable(error.path(), error.underlying());
    throw;
  }
  return models;
}

void DownloadUtils::readWithOneRepair(const std::function<void()>& read, const ReadFailureKind& kind) {
  std::exception_ptr damage;
  std::vector<fs::path> damaged;
  try {
    read();
    return;
  } catch (const std::exception& error) {
    auto failure = kind(error);
    if (failure.kind != ReadFailure::Kind::damagedFiles) throw;
    logger_.warning(std::string("Load failed with recoverable cache issue: ") + error.what());
    damage = std::current_exception();
    damaged = std::move(failure.files);
  }
  // Only the files that did not read are replaced: every other file of the folder, the
  // user's own among them, stays as it is.
  Aside aside;
  for (const auto& file : damaged) {
    logger_.info("Replacing " + file.filename().string() + " in " + file.parent_path().string() +
                 ", which did not load, with a fresh copy from the model hub");
    if (replacementListener_) replacementListener_(file);
    auto moved = moveAside(file);
    aside.moved.insert(aside.moved.end(), moved.moved.begin(), moved.moved.end());
  }
  try {
    read();
    removeAside(aside);
  } catch (const std::exception& error) {
    putBack(aside);
    // An unreachable registry says nothing about the files: the user reads what was wrong with them.
    if (kind(error).kind == ReadFailure::Kind::downloadFailed) std::rethrow_exception(damage);
    throw;
  } catch (...) {
    putBack(aside);
    throw;
  }
}

}  // namespace vocalframe::foundation
