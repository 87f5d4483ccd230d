#include "speech/diarization/sortformer/SortformerDiarizer.h"

#include <algorithm>

#include "speech/diarization/sortformer/SortformerError.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization {

SortformerDiarizer::SortformerDiarizer(SortformerConfig config, SortformerPostProcessingConfig postProcessing)
    : config_(config),
      stateUpdater_(config),
      timeline_(std::make_shared<SortformerTimeline>(postProcessing)),
      state_(config) {
  resetBuffers();
}

void SortformerDiarizer::resetBuffers() {
  audioBuffer_.clear();
  featureBuffer_.clear();
  lastAudioSample_ = 0;
  startFeat_ = 0;
  diarizerChunkIndex_ = 0;
  timeline_->reset();
  featureBuffer_.reserve(
      static_cast<std::size_t>((config_.chunkMelFrames() + config_.coreMelFrames()) * config_.melFeatures));
}

void SortformerDiarizer::installModels(SortformerModels models) {
  models_ = std::move(models);
  state_ = SortformerStreamingState(config_);
  resetBuffers();
}

void SortformerDiarizer::initialize(const std::filesystem::path& path, foundation::ModelRuntime& runtime) {
  logger_.info("Initializing Sortformer diarizer (combined pipeline mode)");
  auto models = SortformerModels::load(config_, path, runtime);
  const double seconds = models.compilationDuration;
  {
    std::lock_guard guard(lock_);
    installModels(std::move(models));
  }
  logger_.info("Sortformer initialized in " + foundation::fixedDecimals(seconds, 2) + "s");
}

void SortformerDiarizer::initialize(SortformerModels models) {
  std::lock_guard guard(lock_);
  installModels(std::move(models));
  logger_.info("Sortformer initialized with pre-loaded models");
}

void SortformerDiarizer::reset() {
  std::lock_guard guard(lock_);
  state_ = SortformerStreamingState(config_);
  resetBuffers();
  logger_.debug("Sortformer state reset");
}

void SortformerDiarizer::cleanup() {
  std::lock_guard guard(lock_);
  models_.reset();
  state_.reset();
  resetBuffers();
  logger_.info("Sortformer resources cleaned up");
}

void SortformerDiarizer::addAudio(std::span<const float> samples) {
  std::lock_guard guard(lock_);
  audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
  preprocessAudioToFeatures();
}

void SortformerDiarizer::preprocessAudioToFeatures() {
  const int sub = config_.subsamplingFactor;
  const int held = static_cast<int>(featureBuffer_.size()) / config_.melFeatures;
  if (audioBuffer_.empty() || static_cast<int>(audioBuffer_.size()) < config_.melWindow) return;
  const int needed = startFeat_ + config_.chunkLen * sub + config_.chunkRightContext * sub - held;
  if (needed < 1) return;
  const int64_t required = featureBuffer_.empty()
                               ? config_.melWindow + int64_t{needed - 1} * config_.melStride
                               : int64_t{needed} * config_.melStride;
  if (static_cast<int64_t>(audioBuffer_.size()) < required) return;
  const auto mel = melSpectrogram_.computeFlat(audioBuffer_, lastAudioSample_);
  if (mel.melLength < 1) return;
  featureBuffer_.insert(featureBuffer_.end(), mel.features.begin(), mel.features.end());
  const auto consumed = static_cast<std::size_t>(config_.melStride) * static_cast<std::size_t>(mel.melLength);
  lastAudioSample_ = audioBuffer_[consumed - 1];
  audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

std::optional<SortformerDiarizer::ChunkFeatures> SortformerDiarizer::peekNextChunk() const {
  const int sub = config_.subsamplingFactor;
  const int core = config_.chunkLen * sub;
  const int left = config_.chunkLeftContext * sub;
  const int right = config_.chunkRightContext * sub;
  const int held = static_cast<int>(featureBuffer_.size()) / config_.melFeatures;
  // A whole core, even without right context: a part of one would end between
  // model frames, and the next chunk would predict those frames again.
  const int end = startFeat_ + core;
  if (held < end + right) return std::nullopt;
  const int from = startFeat_ - std::min(startFeat_, left);
  const auto bands = static_cast<std::ptrdiff_t>(config_.melFeatures);
  return ChunkFeatures{
      {featureBuffer_.begin() + from * bands, featureBuffer_.begin() + (end + right) * bands},
      end + right - from,
      end};
}

void SortformerDiarizer::commitChunk(int end) {
  const int left = config_.chunkLeftContext * config_.subsamplingFactor;
  startFeat_ = end;
  const int drop = end - left;
  if (drop >= 1) {
    featureBuffer_.erase(featureBuffer_.begin(),
                         featureBuffer_.begin() + static_cast<std::ptrdiff_t>(drop) * config_.melFeatures);
    startFeat_ = left;
  }
}

StreamingUpdateResult SortformerDiarizer::runChunk(std::span<const float> features, int length,
                                                   int leftContext, int rightContext) {
  auto output = models_->runMainModel(features, length, state_.spkcache, state_.spkcacheLength, state_.fifo,
                                      state_.fifoLength);
  const auto valid = static_cast<std::size_t>(std::max(output.chunkLength, 0)) *
                     static_cast<std::size_t>(config_.preEncoderDims);
  const auto embeddings =
      std::span<const float>(output.chunkEmbeddings).first(std::min(valid, output.chunkEmbeddings.size()));
  // A failed update must leave the state as it was, so the chunk can run again.
  SortformerStreamingState next = state_;
  auto update =
      stateUpdater_.streamingUpdate(next, embeddings, output.predictions, leftContext, rightContext);
  state_ = std::move(next);
  return update;
}

std::optional<SortformerChunkResult> SortformerDiarizer::process() {
  std::lock_guard guard(lock_);
  return processLocked();
}

std::optional<SortformerChunkResult> SortformerDiarizer::processSamples(std::span<const float> samples) {
  std::lock_guard guard(lock_);
  audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
  preprocessAudioToFeatures();
  return processLocked();
}

std::optional<SortformerChunkResult> SortformerDiarizer::processLocked() {
  if (!models_) throw SortformerException(SortformerError::notInitialized);
  const int n = config_.numSpeakers;
  std::vector<float> confirmed;
  std::vector<float> tentative;
  const auto record = [&]() -> std::optional<SortformerChunkResult> {
    const int frames = static_cast<int>(confirmed.size()) / n;
    if (frames == 0) return std::nullopt;
    const int tentativeFrames = static_cast<int>(tentative.size()) / n;
    SortformerChunkResult result(numFramesProcessed_, std::move(confirmed), frames, std::move(tentative),
                                 tentativeFrames);
    numFramesProcessed_ += frames;
    timeline_->addChunk(result);
    return result;
  };
  try {
    while (const auto chunk = peekNextChunk()) {
      const int left = diarizerChunkIndex_ == 0 ? 0 : config_.chunkLeftContext;
      auto update = runChunk(chunk->features, chunk->length, left, config_.chunkRightContext);
      commitChunk(chunk->end);
      confirmed.insert(confirmed.end(), update.confirmed.begin(), update.confirmed.end());
      tentative = std::move(update.tentative);
      diarizerChunkIndex_ += 1;
    }
  } catch (...) {
    // The chunks that succeeded stay recorded; the failing one waits at the head.
    record();
    throw;
  }
  return record();
}

std::shared_ptr<SortformerTimeline> SortformerDiarizer::timeline() const {
  std::lock_guard guard(lock_);
  return timeline_;
}

bool SortformerDiarizer::isAvailable() const {
  std::lock_guard guard(lock_);
  return models_.has_value();
}

SortformerStreamingState SortformerDiarizer::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

int SortformerDiarizer::numFramesProcessed() const {
  std::lock_guard guard(lock_);
  return numFramesProcessed_;
}

}  // namespace vocalframe::diarization
