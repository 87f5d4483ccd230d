#include "speech/synthesis/PocketTtsModelStore.h"

#include <chrono>
#include <cstdio>

#include "speech/foundation/ModelNames.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/PocketTtsResourceDownloader.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
namespace names = foundation::ModelNames::PocketTTS;

// A load failure that a fresh download of missing or mis-sized files can mend.
bool isRepairable(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const foundation::ModelRuntimeException& error) {
    return error.code() == foundation::ModelRuntimeError::modelFileMissing ||
           error.code() == foundation::ModelRuntimeError::modelRefused;
  } catch (const PocketTtsConstantsLoader::LoadError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

PocketTtsModelStore::PocketTtsModelStore(PocketTtsModelSources sources, fs::path cacheDirectory)
    : sources_(sources), cacheDirectory_(std::move(cacheDirectory)) {}

bool PocketTtsModelStore::isLoaded() const {
  std::lock_guard guard(lock_);
  return models_ && constants_;
}

void PocketTtsModelStore::loadIfNeeded() {
  std::lock_guard loading(loading_);
  if (isLoaded()) return;
  const auto repository = PocketTtsResourceDownloader::ensureModels(sources_.downloads, cacheDirectory_);
  {
    std::lock_guard guard(lock_);
    repository_ = repository.folder;
  }
  try {
    loadMissing(repository.folder);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!repository.foundInCache || !isRepairable(failure)) throw;
    logger_.warning("PocketTTS repository failed to load; downloading missing or damaged files once more");
    sources_.downloads.downloadRepo(foundation::Repo::pocketTts, repository.folder.parent_path());
    loadMissing(repository.folder);
  }
}

void PocketTtsModelStore::loadMissing(const fs::path& repository) {
  bool haveModels = false;
  {
    std::lock_guard guard(lock_);
    haveModels = models_.has_value();
  }
  if (!haveModels) {
    logger_.info("Loading PocketTTS models...");
    const auto start = std::chrono::steady_clock::now();
    const auto load = [&](const char* file) {
      auto model = std::make_shared<foundation::MLModel>(sources_.runtime.loadModel(repository / file, {}));
      logger_.info(std::string("Loaded ") + file);
      return model;
    };
    Models models{load(names::condStepFile), load(names::flowlmStepFile), load(names::flowDecoderFile),
                  load(names::mimiDecoderFile)};
    logger_.info("All PocketTTS models loaded in " + seconds(std::chrono::steady_clock::now() - start) + "s");
    std::lock_guard guard(lock_);
    models_ = std::move(models);
  }
  auto bundle = std::make_shared<const PocketTtsConstantsBundle>(PocketTtsConstantsLoader::load(repository));
  logger_.info("PocketTTS constants loaded");
  std::lock_guard guard(lock_);
  constants_ = std::move(bundle);
}

PocketTtsModelStore::Model PocketTtsModelStore::get(Model Models::*which, const char* name) const {
  std::lock_guard guard(lock_);
  if (!models_)
    throw PocketTTSException::modelNotFound(std::string("PocketTTS ") + name + " model not loaded");
  return (*models_).*which;
}

PocketTtsModelStore::Model PocketTtsModelStore::condStep() const {
  return get(&Models::condStep, "cond_step");
}
PocketTtsModelStore::Model PocketTtsModelStore::flowlmStep() const {
  return get(&Models::flowlmStep, "flowlm_step");
}
PocketTtsModelStore::Model PocketTtsModelStore::flowDecoder() const {
  return get(&Models::flowDecoder, "flow_decoder");
}
PocketTtsModelStore::Model PocketTtsModelStore::mimiDecoder() const {
  return get(&Models::mimiDecoder, "mimi_decoder");
}

std::shared_ptr<const PocketTtsConstantsBundle> PocketTtsModelStore::constants() const {
  std::lock_guard guard(lock_);
  if (!constants_) throw PocketTTSException::modelNotFound("PocketTTS constants not loaded");
  return constants_;
}

fs::path PocketTtsModelStore::repositoryDirectory() const {
  std::lock_guard guard(lock_);
  if (!repository_) throw PocketTTSException::modelNotFound("PocketTTS repository not loaded");
  return *repository_;
}

std::shared_ptr<const PocketTtsVoiceData> PocketTtsModelStore::voiceData(std::string_view voice) {
  const std::string name(voice);
  {
    std::lock_guard guard(lock_);
    if (const auto cached = voices_.find(name); cached != voices_.end()) return cached->second;
  }
  auto data = std::make_shared<const PocketTtsVoiceData>(
      PocketTtsConstantsLoader::loadVoice(voice, repositoryDirectory()));
  std::lock_guard guard(lock_);
  return voices_.try_emplace(name, std::move(data)).first->second;
}

}  // namespace vocalframe::synthesis
