#include "speech/streaming/StreamingAsrEngine.h"

namespace vocalframe::streaming {

namespace {

class AsrManagerEngine : public StreamingAsrEngine {
 public:
  void initializeDecoderState(asr::AudioSource source) override { engine.resetDecoderState(source); }
  asr::StreamingChunkResult transcribeStreamingChunk(std::span<const float> samples, asr::AudioSource source,
                                                     const std::vector<int>& previousTokens,
                                                     bool isLastChunk) override {
    return engine.transcribeStreamingChunk(samples, source, previousTokens, isLastChunk);
  }
  std::string convertTokensToText(const std::vector<int>& tokenIds) const override {
    return engine.convertTokensToText(tokenIds, {}).first;
  }
  std::vector<asr::TokenTiming> createTokenTimings(const std::vector<int>& tokenIds,
                                                   const std::vector<int>& frames,
                                                   const std::vector<float>& confidences) const override {
    return engine.createTokenTimings(tokenIds, frames, confidences, {});
  }

  asr::AsrManager engine;
};

}  // namespace

asr::AsrModels AsrManagerEngineSource::loadModels() { return asr::AsrModels::downloadAndLoad(sources_); }

std::shared_ptr<StreamingAsrEngine> AsrManagerEngineSource::makeEngine() {
  return std::make_shared<AsrManagerEngine>();
}

void AsrManagerEngineSource::initialize(StreamingAsrEngine& engine, const asr::AsrModels& models) {
  static_cast<AsrManagerEngine&>(engine).engine.initialize(models);
}

}  // namespace vocalframe::streaming
