#pragma once
// Recognises speech chunk by chunk with a cache-aware streaming encoder and reports,
// through callbacks, the text so far after every chunk that added tokens and the whole
// text once an end of utterance has persisted, with no new words, for the debounce
// time. It loads the models of a folder the caller names (the "parakeet-eou-streaming"
// folders, in the layout of the public community export) and downloads nothing. An
// actor: every operation is a task that runs on the instance's serial queue, one at a
// time; model calls run there too, so operations never interleave. Callbacks are called
// on that queue in the middle of a chunk.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/SerialQueue.h"
#include "runtime/Task.h"
#include "speech/eou/NeMoMelSpectrogram.h"
#include "speech/eou/RnntDecoder.h"
#include "speech/eou/StreamingChunkSize.h"
#include "speech/eou/Tokenizer.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/AudioBuffer.h"
#include "speech/foundation/AudioConverter.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::eou {

class StreamingEouAsrManager {
 public:
  using TextCallback = std::function<void(const std::string&)>;

  struct Settings {
    foundation::ModelOptions configuration;
    StreamingChunkSize chunkSize = StreamingChunkSize::ms160;
    int eouDebounceMs = 1280;
    bool debugFeatures = false;
  };

  // `pool` runs the actor's queue; `runtime` loads the models.
  StreamingEouAsrManager(tavrin::runtime::Executor& pool, foundation::ModelRuntime& runtime,
                         Settings settings);

  bool eouDetected() const { return eouDetected_.load(); }
  StreamingChunkSize chunkSize() const { return chunkSize_; }
  bool debugFeatures() const { return debugFeatures_; }
  int eouDebounceMs() const { return eouDebounceMs_.load(); }
  void setEouDebounceMs(int milliseconds) { eouDebounceMs_.store(milliseconds); }

  tavrin::runtime::Task<foundation::ModelOptions> configuration();
  tavrin::runtime::Task<> setConfiguration(foundation::ModelOptions configuration);
  tavrin::runtime::Task<> setEouCallback(TextCallback callback);
  tavrin::runtime::Task<> setPartialCallback(TextCallback callback);

  // Loads "streaming_encoder.int8.onnx", "decoder.int8.onnx" and "joint_decision.int8.onnx"
  // (each kept as soon as it loads and agrees with its contract; one that does not throws
  // AsrModelsException loadingFailed naming the file and the mismatch), then "vocab.json";
  // allocates the caches and empties the audio.
  tavrin::runtime::Task<> loadModels(std::filesystem::path folder);
  // Converts to 16 kHz mono float and appends without processing.
  tavrin::runtime::Task<> appendAudio(foundation::AudioPCMBuffer buffer);
  // Converts, appends and processes every complete chunk; always returns "" (text
  // reaches the caller through the callbacks and finish). A failed chunk leaves the
  // audio from that chunk on in place and rethrows.
  tavrin::runtime::Task<std::string> process(foundation::AudioPCMBuffer buffer);
  // Appends seconds × 16000 zeros (truncated); a negative or not-finite duration adds none.
  tavrin::runtime::Task<> appendSilence(double seconds);
  // Processes every complete chunk, then the zero-padded remainder, and returns the text
  // of every token since the last reset or finish, emptying that list.
  tavrin::runtime::Task<std::string> finish();
  // A new stream: empty buffers and tokens, fresh caches and decoder state.
  tavrin::runtime::Task<> reset();
  // Writes {"count": n, "mel_features": [...]} (pretty) with every kept feature value.
  tavrin::runtime::Task<> dumpDebugFeatures(std::filesystem::path file);

 private:
  struct Caches {
    foundation::MultiArray cacheLastChannel;
    foundation::MultiArray cacheLastTime;
    foundation::MultiArray cacheLastChannelLen;
  };

  void processAvailableChunks();
  void processChunk(std::span<const float> chunk);
  foundation::PredictionOptions cacheBackings() const;
  void replaceCaches(const foundation::ZeroCopyFeatureProvider& output);
  void debounce(const DecodeResult& decoded);
  void resetCaches();
  std::string decodedText() const;

  foundation::AppLogger logger_{"StreamingEOU"};
  tavrin::runtime::SerialQueue queue_;
  foundation::ModelRuntime& runtime_;
  const StreamingChunkSize chunkSize_;
  const StreamingChunkGeometry geometry_;
  const bool debugFeatures_;
  std::atomic<int> eouDebounceMs_;
  std::atomic<bool> eouDetected_ = false;

  // Everything below is touched only on queue_.
  foundation::ModelOptions configuration_;
  int processedChunks_ = 0;
  std::shared_ptr<foundation::MLModel> streamingEncoder_;
  std::shared_ptr<foundation::MLModel> decoder_;
  std::shared_ptr<foundation::MLModel> joint_;
  std::optional<RnntDecoder> rnntDecoder_;
  foundation::AudioConverter audioConverter_;
  std::optional<Tokenizer> tokenizer_;
  NeMoMelSpectrogram melProcessor_;
  std::vector<float> audioBuffer_;
  std::vector<int> accumulatedTokenIds_;
  TextCallback eouCallback_;
  TextCallback partialCallback_;
  std::optional<int64_t> eouFirstDetectedAt_;
  int64_t totalSamplesProcessed_ = 0;
  std::vector<float> debugFeatureBuffer_;
  std::optional<Caches> caches_;
  // The encoder writes its new caches here; they are swapped in after a chunk.
  std::optional<Caches> nextCaches_;
};

}  // namespace vocalframe::eou
