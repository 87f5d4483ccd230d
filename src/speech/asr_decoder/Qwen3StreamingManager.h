#pragma once
// A streaming face for the decoder-only recogniser, which only transcribes whole
// utterances: audio is buffered as it arrives and, every chunkSeconds of new audio once
// minAudioSeconds are there, the whole buffer (its last maxAudioSeconds) is transcribed
// afresh; the new transcript replaces the last. An actor: operations are tasks on its
// serial queue; it does not hold its turn while the recogniser works, and a transcription
// started before a reset or finish is dropped when it completes after it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/SerialQueue.h"
#include "runtime/Task.h"
#include "speech/asr_decoder/Qwen3AsrManager.h"

namespace vocalframe::asr_decoder {

struct Qwen3StreamingConfig {
  double minAudioSeconds = 1.0;
  double chunkSeconds = 2.0;
  double maxAudioSeconds = 30.0;
  std::optional<Qwen3AsrConfig::Language> language;
};

struct Qwen3StreamingResult {
  std::string transcript;
  double audioDuration = 0.0;  // seconds of buffered audio the transcript stands for
  bool isFinal = false;
  bool truncated = false;  // the recogniser's cache cut the transcript short
};

class Qwen3StreamingManager {
 public:
  Qwen3StreamingManager(tavrin::runtime::Executor& pool, Qwen3AsrManager& asrManager,
                        Qwen3StreamingConfig config = {});

  tavrin::runtime::Task<> updateConfig(Qwen3StreamingConfig config);
  tavrin::runtime::Task<> reset();
  // A result when enough audio has arrived; the recogniser's failure is thrown and the
  // audio stays for the next try.
  tavrin::runtime::Task<std::optional<Qwen3StreamingResult>> addAudio(std::vector<float> samples);
  // Transcribes new audio once more when there is enough, returns the final result and
  // starts a new stream.
  tavrin::runtime::Task<Qwen3StreamingResult> finish();
  tavrin::runtime::Task<std::string> currentTranscript();
  tavrin::runtime::Task<double> bufferedDuration();

 private:
  tavrin::runtime::Task<Qwen3Transcription> transcribeBuffer();
  void clear();

  foundation::AppLogger logger_{"Vocalframe", "Qwen3StreamingManager"};
  tavrin::runtime::SerialQueue queue_;
  Qwen3AsrManager& asrManager_;
  // Touched only on queue_.
  Qwen3StreamingConfig config_;
  std::vector<float> audioBuffer_;
  std::string lastTranscript_;
  double lastTranscribeTime_ = 0.0;
  int64_t samplesSinceLastTranscribe_ = 0;
  // Counts resets and finishes: a transcription whose stream has ended is not applied.
  uint64_t streamEpoch_ = 0;
};

}  // namespace vocalframe::asr_decoder
