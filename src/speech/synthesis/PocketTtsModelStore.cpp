#include "speech/synthesis/PocketTtsModelStore.h"

#include <chrono>
#include <cstdio>

#include "speech/foundation/ModelNames.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/PocketTtsResourceDownloader.h"
#include "speech/synthesis/PocketTtsVoiceCloner.h"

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
    sources_.downloads.repairRepo(foundation::Repo::pocketTts, repository.folder.parent_path());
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
    using Graph = PocketTtsGraphContract::Graph;
    Models models{loadGraph(repository, names::textConditionerFile, Graph::textConditioner),
                  loadGraph(repository, names::flowLmMainFile, Graph::flowLmMain),
                  loadGraph(repository, names::flowLmFlowFile, Graph::flowLmFlow),
                  loadGraph(repository, names::mimiDecoderFile, Graph::mimiDecoder)};
    logger_.info("All PocketTTS models loaded in " + seconds(std::chrono::steady_clock::now() - start) + "s");
    std::lock_guard guard(lock_);
    models_ = std::move(models);
  }
  auto bundle = std::make_shared<const PocketTtsConstantsBundle>(PocketTtsConstantsLoader::load(repository));
  logger_.info("PocketTTS constants loaded");
  std::lock_guard guard(lock_);
  constants_ = std::move(bundle);
}

PocketTtsModelStore::Model PocketTtsModelStore::loadGraph(const fs::path& repository, const char* file,
                                                          PocketTtsGraphContract::Graph graph) {
  auto model = std::make_shared<foundation::MLModel>(
      sources_.runtime.loadModel(repository / file, {}),
      foundation::OutputContract{.model = fs::path(file).stem().string()});
  PocketTtsGraphContract::check(*model, graph, file);
  // One value that is not finite would spread through every later frame and reach the
  // filters; the states go back to the graph, which answers for them in its next outputs.
  std::map<std::string, foundation::OutputMeaning> meanings{{"eos_logit", foundation::OutputKind::logits}};
  for (const auto& input : model->inputDescriptions()) {
    if (PocketTtsGraphContract::isStateInput(input.name))
      meanings.emplace(PocketTtsGraphContract::stateOutput(input.name), foundation::OutputKind::state);
  }
  model->expectOutputs(std::move(meanings),
                       [](const std::string& fault) { throw PocketTTSException::nonFiniteOutput(fault); });
  logger_.info(std::string("Loaded ") + file);
  return model;
}

PocketTtsModelStore::Model PocketTtsModelStore::get(Model Models::*which, const char* name) const {
  std::lock_guard guard(lock_);
  if (!models_)
    throw PocketTTSException::modelNotFound(std::string("PocketTTS ") + name + " model not loaded");
  return (*models_).*which;
}

PocketTtsModelStore::Model PocketTtsModelStore::textConditioner() const {
  return get(&Models::textConditioner, "text_conditioner");
}
PocketTtsModelStore::Model PocketTtsModelStore::flowLmMain() const {
  return get(&Models::flowLmMain, "flow_lm_main");
}
PocketTtsModelStore::Model PocketTtsModelStore::flowLmFlow() const {
  return get(&Models::flowLmFlow, "flow_lm_flow");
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

void PocketTtsModelStore::loadMimiEncoderIfNeeded() {
  std::lock_guard loading(loading_);
  {
    std::lock_guard guard(lock_);
    if (mimiEncoder_) return;
  }
  const fs::path repository =
      PocketTtsResourceDownloader::ensureMimiEncoder(sources_.downloads, cacheDirectory_);
  {
    std::lock_guard guard(lock_);
    if (!repository_) repository_ = repository;
  }
  logger_.info("Loading Mimi encoder for voice cloning...");
  const auto start = std::chrono::steady_clock::now();
  auto encoder = loadGraph(repository, names::mimiEncoderFile, PocketTtsGraphContract::Graph::mimiEncoder);
  logger_.info("Mimi encoder loaded in " + seconds(std::chrono::steady_clock::now() - start) + "s");
  std::lock_guard guard(lock_);
  mimiEncoder_ = std::move(encoder);
}

PocketTtsModelStore::Model PocketTtsModelStore::mimiEncoder() const {
  std::lock_guard guard(lock_);
  if (!mimiEncoder_) {
    throw PocketTTSException::modelNotFound("Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
  }
  return mimiEncoder_;
}

bool PocketTtsModelStore::isMimiEncoderCached() const {
  std::lock_guard guard(lock_);
  return repository_ && fs::exists(*repository_ / names::mimiEncoderFile);
}

PocketTtsVoiceData PocketTtsModelStore::encodeVoiceFile(const fs::path& audioFile) {
  const Model encoder = mimiEncoder();
  std::lock_guard encoding(encoding_);
  return PocketTtsVoiceCloner::cloneVoiceFromFile(audioFile, *encoder);
}

PocketTtsVoiceData PocketTtsModelStore::encodeVoiceSamples(std::span<const float> samples) {
  const Model encoder = mimiEncoder();
  std::lock_guard encoding(encoding_);
  return PocketTtsVoiceCloner::cloneVoice(samples, *encoder);
}

}  // namespace vocalframe::synthesis
