// The manager's state and entry points: models, decoder states, boosting,
// samples, buffers and files in, token ids to text.

#include "speech/asr/AsrManager.h"

#include <cmath>

#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/ChunkProcessor.h"
#include "speech/foundation/AudioFileReader.h"
#include "speech/foundation/StreamingAudioSourceFactory.h"

namespace vocalframe::asr {

using foundation::MultiArrayDataType;
using foundation::ZeroCopyFeatureProvider;

namespace {

std::string trimSpacesAndTabs(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string replaceWordMarkers(std::string piece) {
  constexpr std::string_view kWordMarker = "\u2581";
  for (std::size_t at = piece.find(kWordMarker); at != std::string::npos;
       at = piece.find(kWordMarker, at + 1)) {
    piece.replace(at, kWordMarker.size(), " ");
  }
  return piece;
}

AsrManager::AsrManager(ASRConfig config, foundation::MLArrayCache& arrayCache)
    : config_(std::move(config)), arrayCache_(arrayCache) {
  arrayCache_.prewarm({{{1, ASRConstants::maxModelSamples}, MultiArrayDataType::float32},
                       {{1}, MultiArrayDataType::int32},
                       {{2, 1, ASRConstants::decoderHiddenSize}, MultiArrayDataType::float32}});
  progressEmitter_->progressStream();
}

void AsrManager::initialize(const AsrModels& models) {
  logger_.info("Initializing AsrManager with provided models");
  models.expectOutputs();
  asrModels_ = models;
  preprocessorModel_ = models.preprocessor;
  encoderModel_ = models.encoder;
  decoderModel_ = models.decoder;
  jointModel_ = models.joint;
  vocabulary_ = models.vocabulary;
  logger_.info("Token duration optimization model loaded successfully");
  logger_.info("AsrManager initialized successfully with provided models");
}

void AsrManager::configureVocabularyBoosting(std::shared_ptr<const CustomVocabularyContext> vocabulary,
                                             const CtcModels& ctcModels, VocabularyBoostingFactory& factory,
                                             std::optional<RescorerConfig> config) {
  customVocabulary_ = vocabulary;
  KeywordSpotterSettings spotterSettings;
  spotterSettings.blankId = static_cast<int>(ctcModels.vocabularySize());
  ctcSpotter_ = factory.makeKeywordSpotter(ctcModels, spotterSettings);
  const std::size_t terms = vocabulary->termCount();
  const bool isLargeVocab = terms >= 11;
  vocabSizeConfig_ = isLargeVocab ? VocabSizeConfig{0.6f, 2.5f} : VocabSizeConfig{0.5f, 3.0f};
  RescorerSettings rescorerSettings;
  rescorerSettings.config = config.value_or(RescorerConfig{});
  vocabularyRescorer_ =
      factory.makeRescorer(ctcSpotter_, vocabulary, ctcModels.defaultCacheDirectory(), rescorerSettings);
  logger_.info("Vocabulary boosting configured with " + std::to_string(terms) +
               " terms (isLargeVocab: " + (isLargeVocab ? "true" : "false") + ")");
}

void AsrManager::disableVocabularyBoosting() {
  customVocabulary_.reset();
  ctcSpotter_.reset();
  vocabularyRescorer_.reset();
  vocabSizeConfig_.reset();
  logger_.info("Vocabulary boosting disabled");
}

bool AsrManager::isAvailable() const {
  return encoderModel_ && decoderModel_ && jointModel_ && (!asrModels_ || preprocessorModel_);
}

TdtDecoderState& AsrManager::state(AudioSource source) {
  return source == AudioSource::system ? systemDecoderState_ : microphoneDecoderState_;
}

const TdtDecoderState& AsrManager::decoderState(AudioSource source) const {
  return source == AudioSource::system ? systemDecoderState_ : microphoneDecoderState_;
}

void AsrManager::initializeDecoderState(TdtDecoderState& decoderState) {
  if (!decoderModel_) throw ASRException::notInitialized();
  decoderState.reset();
  auto targets = arrayCache_.getArray({1, 1}, MultiArrayDataType::int32);
  targets.data<int32_t>()[0] = 0;
  auto targetLength = arrayCache_.getArray({1}, MultiArrayDataType::int32);
  targetLength.data<int32_t>()[0] = 1;
  const ZeroCopyFeatureProvider input({{"targets", targets},
                                       {"target_length", targetLength},
                                       {"h_in", decoderState.hiddenState()},
                                       {"c_in", decoderState.cellState()}});
  // The new state goes into the spare buffers, never over the input it is computed from.
  foundation::PredictionOptions options = predictionOptions_;
  options.outputBackings = {{"h_out", decoderState.nextHiddenState()},
                            {"c_out", decoderState.nextCellState()}};
  decoderState.update(decoderModel_->prediction(input, options));
}

void AsrManager::resetDecoderState() {
  initializeDecoderState(microphoneDecoderState_);
  initializeDecoderState(systemDecoderState_);
}

void AsrManager::resetDecoderState(AudioSource source) { initializeDecoderState(state(source)); }

void AsrManager::recreateDecoderStates() {
  microphoneDecoderState_ = TdtDecoderState::make();
  systemDecoderState_ = TdtDecoderState::make();
}

void AsrManager::cleanup() {
  preprocessorModel_.reset();
  encoderModel_.reset();
  decoderModel_.reset();
  jointModel_.reset();
  recreateDecoderStates();
  disableVocabularyBoosting();
  logger_.info("AsrManager resources cleaned up");
}

std::shared_ptr<ProgressEmitter::Stream> AsrManager::transcriptionProgressStream() {
  return progressEmitter_->progressStream();
}

std::function<void(double)> AsrManager::progressHandler() {
  return [weak = std::weak_ptr<ProgressEmitter>(progressEmitter_)](double progress) {
    if (auto emitter = weak.lock()) emitter->reportProgress(progress);
  };
}

ASRResult AsrManager::transcribe(std::span<const float> samples, AudioSource source) {
  const bool isLong = static_cast<int64_t>(samples.size()) > ASRConstants::maxModelSamples;
  if (isLong) progressEmitter_->progressStream();
  try {
    ASRResult result = transcribeWithState(samples, state(source));
    resetDecoderState();
    if (isLong) progressEmitter_->finishStream();
    return result;
  } catch (...) {
    if (isLong) progressEmitter_->failStream(std::current_exception());
    throw;
  }
}

ASRResult AsrManager::transcribe(const foundation::AudioPCMBuffer& buffer, AudioSource source) {
  const auto samples = audioConverter_.resampleBuffer(buffer);
  return transcribe(samples, source);
}

ASRResult AsrManager::transcribe(const std::filesystem::path& file, AudioSource source) {
  if (config_.streamingEnabled()) {
    const foundation::AudioFileReader reader(file);
    const double estimate =
        std::ceil(static_cast<double>(config_.sampleRate()) / reader.processingFormat().sampleRate *
                  static_cast<double>(reader.length()));
    if (static_cast<int64_t>(estimate) > config_.streamingThreshold()) return transcribeDiskBacked(file);
  }
  const auto samples = audioConverter_.resampleAudioFile(file);
  return transcribe(samples, source);
}

ASRResult AsrManager::transcribeDiskBacked(const std::filesystem::path& file) {
  if (!isAvailable()) throw ASRException::notInitialized();
  const auto start = Clock::now();
  auto [source, seconds] =
      foundation::StreamingAudioSourceFactory().makeDiskBackedSource(file, config_.sampleRate());
  const int64_t count = source.sampleCount();
  if (count < ASRConstants::sampleRate) {
    source.cleanup();
    throw ASRException::invalidAudioData();
  }
  const bool isLong = count > ASRConstants::maxModelSamples;
  if (isLong) progressEmitter_->progressStream();
  try {
    const ChunkProcessor processor(std::make_shared<foundation::DiskBackedAudioSampleSource>(source), count,
                                   foundation::AppLogger("ChunkProcessor"));
    ASRResult result = processor.process(*this, start, progressHandler());
    source.cleanup();
    resetDecoderState();
    if (isLong) progressEmitter_->finishStream();
    return result;
  } catch (...) {
    source.cleanup();
    if (isLong) progressEmitter_->failStream(std::current_exception());
    throw;
  }
}

std::pair<std::string, std::vector<TokenTiming>> AsrManager::convertTokensToText(
    const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings) const {
  if (tokenIds.empty()) return {};
  std::string text;
  std::vector<TokenTiming> kept;
  for (std::size_t i = 0; i < tokenIds.size(); ++i) {
    const auto piece = vocabulary_.find(tokenIds[i]);
    if (piece == vocabulary_.end() || piece->second.empty()) continue;
    text += piece->second;
    if (i < timings.size()) {
      const TokenTiming& timing = timings[i];
      kept.push_back({replaceWordMarkers(piece->second), tokenIds[i], timing.startTime, timing.endTime,
                      timing.confidence});
    }
  }
  return {trimSpacesAndTabs(replaceWordMarkers(text)), kept};
}

}  // namespace vocalframe::asr
