// Whole-recording diarization with the end-to-end model.
#include <algorithm>
#include <cstdio>

#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/diarization/sortformer/SortformerError.h"

namespace vocalframe::diarization {

SortformerFeatureLoader::SortformerFeatureLoader(const SortformerConfig& config,
                                                 std::span<const float> samples)
    : lc(config.chunkLeftContext * config.subsamplingFactor),
      rc(config.chunkRightContext * config.subsamplingFactor),
      chunkLen(config.chunkLen * config.subsamplingFactor),
      melFeatures(config.melFeatures) {
  eou::NeMoMelSpectrogram mel;
  auto features = mel.computeFlat(samples, 0.0f);
  featSeq = std::move(features.features);
  featLength = features.melLength;
  featSeqLength = features.frameCount;
  numChunks = std::max(0, (featLength - rc) / chunkLen);
}

SortformerFeatureLoader::Chunk SortformerFeatureLoader::cut(int from, int end) const {
  const int length = std::max(0, std::min(end - from, featSeqLength - from));
  const auto bands = static_cast<std::ptrdiff_t>(melFeatures);
  Chunk chunk;
  chunk.features.assign(featSeq.begin() + from * bands, featSeq.begin() + (from + length) * bands);
  chunk.length = length;
  return chunk;
}

std::optional<SortformerFeatureLoader::Chunk> SortformerFeatureLoader::nextChunk() {
  endFeat = std::min(featLength, startFeat + chunkLen);
  if (startFeat >= endFeat || featLength < endFeat + rc) return std::nullopt;
  const int left = std::min(lc, startFeat);
  Chunk chunk = cut(startFeat - left, endFeat + rc);
  chunk.leftOffset = left;
  chunk.rightOffset = rc;
  startFeat = endFeat;
  return chunk;
}

std::optional<SortformerFeatureLoader::Chunk> SortformerFeatureLoader::remainderChunk() {
  if (startFeat >= featLength) return std::nullopt;
  const int left = std::min(lc, startFeat);
  Chunk chunk = cut(startFeat - left, featLength);
  chunk.leftOffset = left;
  chunk.rightOffset = 0;
  startFeat = endFeat = featLength;
  return chunk;
}

std::shared_ptr<SortformerTimeline> SortformerDiarizer::processComplete(std::span<const float> samples,
                                                                        const ProgressCallback& progress) {
  std::lock_guard guard(lock_);
  if (!models_) throw SortformerException(SortformerError::notInitialized);
  state_ = SortformerStreamingState(config_);
  resetBuffers();

  const int sub = config_.subsamplingFactor;
  const auto total = static_cast<int64_t>(samples.size());
  SortformerFeatureLoader loader(config_, samples);
  std::vector<float> collection;
  std::vector<float> tentative;
  int chunks = 0;
  const auto run = [&](const SortformerFeatureLoader::Chunk& chunk) {
    const int left = (chunk.leftOffset + sub / 2) / sub;
    const int right = (chunk.rightOffset + sub - 1) / sub;
    auto update = runChunk(chunk.features, chunk.length, left, right);
    collection.insert(collection.end(), update.confirmed.begin(), update.confirmed.end());
    tentative = std::move(update.tentative);
    diarizerChunkIndex_ += 1;
    chunks += 1;
  };
  while (const auto chunk = loader.nextChunk()) {
    run(*chunk);
    if (progress) {
      progress(std::min(total, int64_t{diarizerChunkIndex_} * config_.chunkLen * sub * config_.melStride),
               total, chunks);
    }
  }
  // The frames after the last full chunk run as one more chunk without right
  // context; its predictions replace the tentative ones of the chunk before.
  if (const auto rest = loader.remainderChunk()) {
    run(*rest);
    if (progress) progress(total, total, chunks);
  }
  collection.insert(collection.end(), tentative.begin(), tentative.end());
  numFramesProcessed_ = static_cast<int>(collection.size()) / config_.numSpeakers;
  if (config_.debugMode) {
    std::printf("[DEBUG] Phase 2 complete: diarizerChunks=%d, totalProbs=%zu, totalFrames=%d\n",
                diarizerChunkIndex_, collection.size(), numFramesProcessed_);
    std::fflush(stdout);
  }
  timeline_ = std::make_shared<SortformerTimeline>(collection, timeline_->config(), true);
  return timeline_;
}

}  // namespace vocalframe::diarization
