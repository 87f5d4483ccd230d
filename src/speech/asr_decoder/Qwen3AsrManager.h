#pragma once
// The decoder-only recogniser: turns one utterance of 16 kHz mono audio into text with
// log-mel features, the convolutional front end over 100-frame windows, the audio encoder
// over all their rows, a chat-format prompt whose audio placeholders the decoder replaces
// by the encoder's rows, greedy generation and byte-level BPE text. An actor: a transcription holds its
// serial queue from the features to the text, so two never interleave; loading runs on the pool without
// holding it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/SerialQueue.h"
#include "runtime/Task.h"
#include "speech/asr_decoder/Qwen3AsrConfig.h"
#include "speech/asr_decoder/Qwen3AsrModels.h"
#include "speech/asr_decoder/WhisperMelSpectrogram.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::asr_decoder {

struct Qwen3Transcription {
  std::string text;
  bool truncated = false;  // the decoder's cache ended it: the text may be cut short
};

class Qwen3AsrManager {
 public:
  using MelRows = std::vector<std::vector<float>>;

  explicit Qwen3AsrManager(tavrin::runtime::Executor& pool);

  // Replaces the model set once it has loaded; a failure keeps the one before.
  tavrin::runtime::Task<> loadModels(std::filesystem::path folder, foundation::ModelRuntime& runtime,
                                     foundation::ModelOptions options);
  // Throw Qwen3AsrException (and the models' errors): generationFailed for audio under one
  // hop or before models are loaded. A language that does not parse is ignored.
  tavrin::runtime::Task<std::string> transcribe(std::vector<float> samples,
                                                std::optional<std::string> language,
                                                int64_t maxNewTokens = 512);
  tavrin::runtime::Task<Qwen3Transcription> transcribeDetailed(std::vector<float> samples,
                                                               std::optional<std::string> language,
                                                               int64_t maxNewTokens = 512);
  tavrin::runtime::Task<std::string> transcribeWithLanguage(std::vector<float> samples,
                                                            std::optional<Qwen3AsrConfig::Language> language,
                                                            int64_t maxNewTokens = 512);
  tavrin::runtime::Task<Qwen3Transcription> transcribeFromMel(MelRows mel,
                                                              std::optional<std::string> language,
                                                              int64_t maxNewTokens = 512);

  // The encoder's feature rows: the front end gives 13 rows per full 100-frame window and
  // (n + 7) / 8 for a last window of n frames, which is zero-padded to 100; the encoder
  // reads them all at once.
  static std::vector<std::vector<float>> encodeAudio(const MelRows& mel, foundation::MLModel& convFrontend,
                                                     foundation::MLModel& encoder);
  static std::vector<int32_t> buildPromptTokens(int64_t audioRows,
                                                std::optional<Qwen3AsrConfig::Language> language);

 private:
  Qwen3Transcription run(const MelRows& mel, const std::optional<std::string>& language,
                         int64_t maxNewTokens);

  foundation::AppLogger logger_{"Vocalframe", "Qwen3AsrManager"};
  tavrin::runtime::Executor& pool_;
  tavrin::runtime::SerialQueue queue_;
  // Touched only on queue_.
  std::optional<Qwen3AsrModels> models_;
  WhisperMelSpectrogram melExtractor_;
};

}  // namespace vocalframe::asr_decoder
