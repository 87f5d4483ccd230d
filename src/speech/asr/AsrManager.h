#pragma once
// The recogniser callers hold: the four loaded models, the vocabulary, one
// decoder state per audio source, optional vocabulary boosting and a progress
// emitter. Transcribes samples, buffers and files (single pass up to 15 s,
// chunked beyond), and windows of a live stream. Not thread-safe: one caller at
// a time, and every call blocks its thread while the models run.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "speech/asr/ASRConfig.h"
#include "speech/asr/ASRResult.h"
#include "speech/asr/AsrModels.h"
#include "speech/asr/ProgressEmitter.h"
#include "speech/asr/TdtDecoderState.h"
#include "speech/asr/TdtDecoderV3.h"
#include "speech/asr/VocabularyBoosting.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/AudioBuffer.h"
#include "speech/foundation/AudioConverter.h"
#include "speech/foundation/FeatureProvider.h"
#include "speech/foundation/MLArrayCache.h"

namespace vocalframe::asr {

struct InferenceResult {
  TdtHypothesis hypothesis;
  int encoderSequenceLength = 0;
};

struct StreamingChunkResult {
  std::vector<int> tokens;
  std::vector<int> timestamps;
  std::vector<float> confidences;
  int encoderSequenceLength = 0;
};

// Every word marker U+2581 of a vocabulary piece replaced by one space.
std::string replaceWordMarkers(std::string piece);

class AsrManager {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AsrManager(ASRConfig config = ASRConfig::defaultConfig(),
                      foundation::MLArrayCache& arrayCache = foundation::MLArrayCache::shared());

  void initialize(const AsrModels& models);
  // Throws the tokenizer's load error; the vocabulary, spotter and thresholds stay set.
  void configureVocabularyBoosting(std::shared_ptr<const CustomVocabularyContext> vocabulary,
                                   const CtcModels& ctcModels, VocabularyBoostingFactory& factory,
                                   std::optional<RescorerConfig> config = std::nullopt);
  void disableVocabularyBoosting();

  // Throw `ASRException` and the errors of the converter, the models and the decoder.
  ASRResult transcribe(std::span<const float> samples, AudioSource source);
  ASRResult transcribe(const foundation::AudioPCMBuffer& buffer, AudioSource source);
  ASRResult transcribe(const std::filesystem::path& file, AudioSource source);
  ASRResult transcribeDiskBacked(const std::filesystem::path& file);
  StreamingChunkResult transcribeStreamingChunk(std::span<const float> samples, AudioSource source,
                                                const std::vector<int>& previousTokens, bool isLastChunk);

  void resetDecoderState();
  void resetDecoderState(AudioSource source);
  void recreateDecoderStates();
  void initializeDecoderState(TdtDecoderState& decoderState);
  void cleanup();
  bool isAvailable() const;
  std::shared_ptr<ProgressEmitter::Stream> transcriptionProgressStream();

  std::pair<std::string, std::vector<TokenTiming>> convertTokensToText(
      const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings) const;

  // The pipeline's steps, shared with chunked and streaming transcription.
  ASRResult transcribeWithState(std::span<const float> samples, TdtDecoderState& decoderState);
  InferenceResult executeInference(const std::vector<float>& audio, std::optional<int64_t> length,
                                   std::optional<int> frames, TdtDecoderState& decoderState,
                                   int contextFrames, bool isLastChunk, int globalFrameOffset);
  foundation::ZeroCopyFeatureProvider preparePreprocessorInput(const std::vector<float>& audio,
                                                               std::optional<int64_t> length);
  static foundation::ZeroCopyFeatureProvider prepareEncoderInput(
      const foundation::MLModel& encoder, const foundation::ZeroCopyFeatureProvider& output,
      const foundation::ZeroCopyFeatureProvider& fallback);
  std::vector<TokenTiming> createTokenTimings(const std::vector<int>& tokenIds,
                                              const std::vector<int>& frames,
                                              const std::vector<float>& confidences,
                                              const std::vector<int>& durations) const;
  ASRResult applyVocabularyRescoring(const ASRResult& result, std::span<const float> samples);
  // The mean token confidence within 0.1 ... 1 (0.1 for an empty text, 0.5
  // with a warning when the confidences do not match the tokens).
  float overallConfidence(const std::string& text, const std::vector<float>& confidences,
                          std::size_t tokenCount) const;
  std::pair<std::vector<int>, int> removeDuplicateTokenSequence(const std::vector<int>& previous,
                                                                const std::vector<int>& current,
                                                                int maxOverlap) const;

  const ASRConfig& config() const { return config_; }
  const foundation::AppLogger& logger() const { return logger_; }
  const TdtDecoderState& decoderState(AudioSource source) const;
  std::optional<VocabSizeConfig> vocabSizeConfig() const { return vocabSizeConfig_; }

 private:
  TdtDecoderState& state(AudioSource source);
  ASRResult assembleResult(const TdtHypothesis& hypothesis, int64_t sampleCount,
                           Clock::time_point start) const;
  std::function<void(double)> progressHandler();
  ASRConfig decoderConfig() const;
  bool usesPublishedLayout() const;
  void requireNamedTokens(const std::vector<int>& tokenIds) const;
  // The encoder's output and its valid frame count for one window.
  struct Encoded {
    foundation::MultiArray frames;
    int length = 0;
  };
  Encoded encodeSplit(const std::vector<float>& audio, std::optional<int64_t> length);
  Encoded encodePublished(const std::vector<float>& audio, int64_t length);

  foundation::AppLogger logger_{"ASR"};
  ASRConfig config_;
  foundation::MLArrayCache& arrayCache_;
  foundation::AudioConverter audioConverter_;
  std::shared_ptr<foundation::MLModel> preprocessorModel_;
  std::shared_ptr<foundation::MLModel> encoderModel_;
  std::shared_ptr<foundation::MLModel> decoderModel_;
  std::shared_ptr<foundation::MLModel> jointModel_;
  std::optional<AsrModels> asrModels_;
  std::shared_ptr<ProgressEmitter> progressEmitter_ = ProgressEmitter::make();
  std::map<int, std::string> vocabulary_;
  TdtDecoderState microphoneDecoderState_ = TdtDecoderState::make();
  TdtDecoderState systemDecoderState_ = TdtDecoderState::make();
  std::shared_ptr<const CustomVocabularyContext> customVocabulary_;
  std::shared_ptr<CtcKeywordSpotter> ctcSpotter_;
  std::shared_ptr<VocabularyRescorer> vocabularyRescorer_;
  std::optional<VocabSizeConfig> vocabSizeConfig_;
  foundation::PredictionOptions predictionOptions_;
};

}  // namespace vocalframe::asr
