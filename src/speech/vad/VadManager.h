#pragma once
// The speech package's voice activity detector: the published speech-probability
// model over 16 kHz mono audio in 4096-sample (256 ms) chunks, the recurrent state and
// the last 64 samples carried from chunk to chunk by the caller, one probability per
// chunk; on top, whole-audio segmentation and a streaming step that reports speech
// starts and ends. The model runs behind the package's one `SileroChunkAdapter`. An
// actor: every operation is a task on the instance's serial queue, one at a time,
// with the model step on that queue.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/SerialQueue.h"
#include "runtime/Task.h"
#include "speech/asr/AsrModels.h"
#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/AudioBuffer.h"
#include "speech/foundation/AudioConverter.h"
#include "speech/vad/BundledVadModel.h"
#include "speech/vad/SileroChunkAdapter.h"
#include "speech/vad/VadSegmentation.h"
#include "speech/vad/VadStreaming.h"
#include "speech/vad/VadTypes.h"

namespace vocalframe::vad {

class VadManager {
 public:
  // No model yet: loadModel gives it one.
  VadManager(tavrin::runtime::Executor& pool, VadConfig config);
  // With a model the caller loaded.
  VadManager(tavrin::runtime::Executor& pool, VadConfig config, std::unique_ptr<SileroChunkAdapter> model);

  // The "Vocalframe" folder of the user's data; the models lie in its "Models".
  static std::filesystem::path defaultModelsDirectory();

  // Loads the model placed by hand in base/"Models"/"silero-vad-onnx" (base defaults to
  // defaultModelsDirectory()) or, without one there, the file the app installs
  // (`installed`). No public repository serves it, so nothing is downloaded; a file that
  // is missing or that the runtime refuses reaches the caller as its error.
  tavrin::runtime::Task<> loadModel(asr::AsrModelSources sources, std::optional<std::filesystem::path> base,
                                    std::filesystem::path installed = bundledVoiceActivityModelPath());

  bool isAvailable() const { return available_.load(); }
  const VadConfig& config() const { return config_; }

  // One chunk brought to 4096 samples (cut, or extended by its last sample); without a
  // state the initial one. Throws VadException.
  tavrin::runtime::Task<VadResult> processChunk(std::vector<float> chunk, std::optional<VadState> state);
  // Every 4096-sample chunk in order, the state carried; none for no samples.
  tavrin::runtime::Task<std::vector<VadResult>> process(std::vector<float> samples);
  tavrin::runtime::Task<std::vector<VadResult>> processSamples(std::vector<float> samples);
  tavrin::runtime::Task<std::vector<VadResult>> processBuffer(foundation::AudioPCMBuffer buffer);
  tavrin::runtime::Task<std::vector<VadResult>> processFile(std::filesystem::path file);

  std::vector<VadSegment> segmentSpeech(const std::vector<VadResult>& results, int64_t totalSamples,
                                        const VadSegmentationConfig& config) const;
  tavrin::runtime::Task<std::vector<VadSegment>> segmentSpeechInAudio(std::vector<float> samples,
                                                                      VadSegmentationConfig config);
  tavrin::runtime::Task<std::vector<std::vector<float>>> extractSpeechAudio(std::vector<float> samples,
                                                                            VadSegmentationConfig config);

  // One live chunk: at most one speech start or end. `timeDecimals` asks for the event's
  // time in seconds with that many decimals. Throws processChunk's errors.
  tavrin::runtime::Task<VadStreamResult> processStreamingChunk(std::vector<float> chunk, VadStreamState state,
                                                               VadSegmentationConfig config,
                                                               std::optional<int> timeDecimals);

 private:
  VadResult runChunk(std::span<const float> chunk, const VadState& state);
  std::vector<VadResult> runAll(std::span<const float> samples);
  std::unique_ptr<SileroChunkAdapter> loadFromDisk(const asr::AsrModelSources& sources,
                                                   const std::filesystem::path& modelsFolder,
                                                   const std::filesystem::path& installed);

  foundation::AppLogger logger_{"VadManager"};
  const VadConfig config_;
  tavrin::runtime::SerialQueue queue_;
  std::atomic<bool> available_ = false;
  // Touched only on queue_.
  foundation::AudioConverter audioConverter_;
  foundation::ANEMemoryOptimizer memoryOptimizer_;
  std::unique_ptr<SileroChunkAdapter> vadModel_;
};

}  // namespace vocalframe::vad
