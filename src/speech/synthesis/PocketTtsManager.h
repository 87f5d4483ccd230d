#pragma once
// The public entry of speech synthesis: make the models available once, then turn
// text into speech with a stock voice by name or with voice data of the caller's
// (WAV bytes, the whole result, or a file), clone voices from recordings and save and
// load voice files. It owns its model store for its whole life. Thread-safe: calls
// may come from several threads and syntheses then run at once, sharing only the
// store's models. Every call blocks its thread while downloads and models run.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/foundation/AppLogger.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/PocketTtsModelStore.h"
#include "speech/synthesis/PocketTtsSynthesizer.h"
#include "speech/synthesis/PocketTtsVoiceData.h"

namespace vocalframe::synthesis {

// The noise temperature of the flow decoder and whether the samples are filtered
// before the WAV bytes are made.
struct PocketTtsSynthesisOptions {
  float temperature = PocketTtsConstants::temperature;
  bool applyPostProcessing = true;
};

class PocketTtsManager {
 public:
  using Options = PocketTtsSynthesisOptions;

  // `cacheDirectory` holds "Models/pocket-tts" (PocketTtsResourceDownloader::cacheDirectory() in use).
  PocketTtsManager(PocketTtsModelSources sources, std::filesystem::path cacheDirectory,
                   std::string defaultVoice = std::string(PocketTtsConstants::defaultVoice));

  bool isInitialized() const;
  // Loads the store (downloading when needed); its errors pass through unchanged.
  void initialize();

  // Throw PocketTTSException modelNotFound "PocketTTS model not initialized" before
  // `initialize` (or after `cleanup`), and the synthesizer's errors. No voice name
  // means the default voice current at the moment of the call.
  std::vector<std::uint8_t> synthesize(std::string_view text, std::optional<std::string> voice = std::nullopt,
                                       Options options = {});
  std::vector<std::uint8_t> synthesizeWithVoiceData(std::string_view text, const PocketTtsVoiceData& voice,
                                                    Options options = {});
  PocketTtsSynthesizer::SynthesisResult synthesizeSamples(std::string_view text,
                                                          std::optional<std::string> voice = std::nullopt,
                                                          Options options = {});
  // Writes the WAV file only after a successful synthesis, replacing an existing file
  // in one step; a failure leaves it as it was.
  void synthesizeToFile(std::string_view text, const std::filesystem::path& destination,
                        std::optional<std::string> voice = std::nullopt, Options options = {});

  void setDefaultVoice(std::string voice);
  std::string defaultVoice() const;
  // Refuses synthesis until the next `initialize`; keeps everything loaded.
  void cleanup();

  bool isMimiEncoderCached() const;
  // Fetch and load the encoder on first use; need no `initialize`.
  PocketTtsVoiceData cloneVoiceFromFile(const std::filesystem::path& audioFile);
  PocketTtsVoiceData cloneVoiceFromSamples(std::span<const float> samples);
  PocketTtsVoiceData cloneAndSaveVoice(const std::filesystem::path& audioFile,
                                       const std::filesystem::path& voiceFile);
  void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& voiceFile);
  PocketTtsVoiceData loadVoice(const std::filesystem::path& voiceFile);

 private:
  void requireInitialized() const;
  std::string voiceOrDefault(std::optional<std::string> voice) const;

  foundation::AppLogger logger_{"PocketTtsManager"};
  PocketTtsModelStore modelStore_;
  mutable std::mutex lock_;
  std::string defaultVoice_;    // guarded by lock_
  bool isInitialized_ = false;  // guarded by lock_
};

}  // namespace vocalframe::synthesis
