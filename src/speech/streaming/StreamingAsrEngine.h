#pragma once
// The seam between the streaming recogniser and the transducer engine it drives: one
// engine per manager (an `AsrManager` in production), and where engines and their models
// come from. Engine calls block their thread; the manager makes one at a time.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "speech/asr/ASRConfig.h"
#include "speech/asr/AsrManager.h"
#include "speech/asr/AsrModels.h"

namespace vocalframe::streaming {

class StreamingAsrEngine {
 public:
  virtual ~StreamingAsrEngine() = default;
  // Resets the source's decoder state and primes it with one decoder prediction.
  virtual void initializeDecoderState(asr::AudioSource source) = 0;
  // The window's new tokens (repeats of the previous tokens' end dropped), their frames
  // within the window and their confidences; the source's decoder state carries on.
  virtual asr::StreamingChunkResult transcribeStreamingChunk(std::span<const float> samples,
                                                             asr::AudioSource source,
                                                             const std::vector<int>& previousTokens,
                                                             bool isLastChunk) = 0;
  virtual std::string convertTokensToText(const std::vector<int>& tokenIds) const = 0;
  virtual std::vector<asr::TokenTiming> createTokenTimings(const std::vector<int>& tokenIds,
                                                           const std::vector<int>& frames,
                                                           const std::vector<float>& confidences) const = 0;
};

class StreamingAsrEngineSource {
 public:
  virtual ~StreamingAsrEngineSource() = default;
  // The version-3 models from the default model cache, downloaded when missing.
  virtual asr::AsrModels loadModels() = 0;
  // A new engine with the default configuration. `initialize` stores the models in it;
  // the engine is handed back even when that fails, with the failure.
  virtual std::shared_ptr<StreamingAsrEngine> makeEngine() = 0;
  virtual void initialize(StreamingAsrEngine& engine, const asr::AsrModels& models) = 0;
};

// Engines on `AsrManager`, models from `sources`.
class AsrManagerEngineSource : public StreamingAsrEngineSource {
 public:
  explicit AsrManagerEngineSource(asr::AsrModelSources sources) : sources_(sources) {}
  asr::AsrModels loadModels() override;
  std::shared_ptr<StreamingAsrEngine> makeEngine() override;
  void initialize(StreamingAsrEngine& engine, const asr::AsrModels& models) override;

 private:
  asr::AsrModelSources sources_;
};

}  // namespace vocalframe::streaming
