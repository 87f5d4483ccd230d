#include "speech/synthesis/PocketTtsManager.h"

#include "foundation/AtomicFile.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsVoiceCloner.h"

namespace vocalframe::synthesis {

PocketTtsManager::PocketTtsManager(PocketTtsModelSources sources, std::filesystem::path cacheDirectory,
                                   std::string defaultVoice)
    : modelStore_(sources, std::move(cacheDirectory)), defaultVoice_(std::move(defaultVoice)) {}

bool PocketTtsManager::isInitialized() const {
  std::lock_guard guard(lock_);
  return isInitialized_;
}

void PocketTtsManager::initialize() {
  modelStore_.loadIfNeeded();
  {
    std::lock_guard guard(lock_);
    isInitialized_ = true;
  }
  logger_.notice("PocketTtsManager initialized");
}

void PocketTtsManager::requireInitialized() const {
  if (!isInitialized()) throw PocketTTSException::modelNotFound("PocketTTS model not initialized");
}

std::string PocketTtsManager::voiceOrDefault(std::optional<std::string> voice) const {
  if (voice) return *voice;
  std::lock_guard guard(lock_);
  return defaultVoice_;
}

PocketTtsSynthesizer::SynthesisResult PocketTtsManager::synthesizeSamples(std::string_view text,
                                                                          std::optional<std::string> voice,
                                                                          Options options) {
  requireInitialized();
  return PocketTtsSynthesizer::synthesize(&modelStore_, text, voiceOrDefault(std::move(voice)),
                                          options.temperature, std::nullopt, options.applyPostProcessing);
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(std::string_view text,
                                                       std::optional<std::string> voice, Options options) {
  return synthesizeSamples(text, std::move(voice), options).audio;
}

std::vector<std::uint8_t> PocketTtsManager::synthesizeWithVoiceData(std::string_view text,
                                                                    const PocketTtsVoiceData& voice,
                                                                    Options options) {
  requireInitialized();
  return PocketTtsSynthesizer::synthesizeWithVoiceData(&modelStore_, text, voice, options.temperature,
                                                       std::nullopt, options.applyPostProcessing)
      .audio;
}

void PocketTtsManager::synthesizeToFile(std::string_view text, const std::filesystem::path& destination,
                                        std::optional<std::string> voice, Options options) {
  const std::vector<std::uint8_t> audio = synthesize(text, std::move(voice), options);
  tavrin::foundation::writeFileAtomically(
      destination, std::string_view(reinterpret_cast<const char*>(audio.data()), audio.size()));
  logger_.notice("Saved synthesized audio to: " + destination.filename().string());
}

void PocketTtsManager::setDefaultVoice(std::string voice) {
  std::lock_guard guard(lock_);
  defaultVoice_ = std::move(voice);
}

std::string PocketTtsManager::defaultVoice() const {
  std::lock_guard guard(lock_);
  return defaultVoice_;
}

void PocketTtsManager::cleanup() {
  std::lock_guard guard(lock_);
  isInitialized_ = false;
}

bool PocketTtsManager::isMimiEncoderCached() const { return modelStore_.isMimiEncoderCached(); }

PocketTtsVoiceData PocketTtsManager::cloneVoiceFromFile(const std::filesystem::path& audioFile) {
  modelStore_.loadMimiEncoderIfNeeded();
  return modelStore_.encodeVoiceFile(audioFile);
}

PocketTtsVoiceData PocketTtsManager::cloneVoiceFromSamples(std::span<const float> samples) {
  modelStore_.loadMimiEncoderIfNeeded();
  return modelStore_.encodeVoiceSamples(samples);
}

PocketTtsVoiceData PocketTtsManager::cloneAndSaveVoice(const std::filesystem::path& audioFile,
                                                       const std::filesystem::path& voiceFile) {
  PocketTtsVoiceData voice = cloneVoiceFromFile(audioFile);
  PocketTtsVoiceCloner::saveVoice(voice, voiceFile);
  return voice;
}

void PocketTtsManager::saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& voiceFile) {
  PocketTtsVoiceCloner::saveVoice(voice, voiceFile);
}

PocketTtsVoiceData PocketTtsManager::loadVoice(const std::filesystem::path& voiceFile) {
  return PocketTtsVoiceCloner::loadVoice(voiceFile);
}

}  // namespace vocalframe::synthesis
