// The extraction run of `OfflineEmbeddingExtractor`: windows are queued, each
// window's filter bank is computed once, one mask per local speaker is
// embedded, and the embeddings go through the PLDA transform in batches.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "runtime/Cancellation.h"
#include "speech/diarization/SpeakerEmbeddingModel.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/ProfilingLine.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct QueuedWindow {
  std::vector<float> audio;
  std::int64_t chunkIndex;
  double offset;
  double frameDuration;
  std::vector<std::vector<float>> speakerWeights;
};

struct Counters {
  std::int64_t windowsQueued = 0, maskEvaluations = 0, validMasks = 0, fallbackMasks = 0, emptyMasks = 0;
  std::int64_t fbankBatches = 0, pldaBatches = 0, rhoVectors = 0;
  double activeWeightSum = 0;
  double fbankSeconds = 0, maskSeconds = 0, embeddingSeconds = 0, pldaSeconds = 0;
};

}  // namespace

// One call's state: queues, pending embeddings, counters and timings.
class EmbeddingRun {
 public:
  EmbeddingRun(const OfflineEmbeddingExtractor& extractor,
               const foundation::StreamingAudioSampleSource& source)
      : extractor_(extractor),
        source_(source),
        totalSamples_(source.sampleCount()),
        windowSamples_(extractor.config_.chunkSizeSamples()),
        batchSize_(std::min<std::int64_t>(extractor.modelBatchLimit_, 32)),
        pldaBatchSize_(std::max<std::int64_t>(
            1, std::min<std::int64_t>(extractor.modelBatchLimit_, extractor.config_.embedding.batchSize))),
        model_(extractor.embeddingModel_) {
    try {
      extractor.warmUp();
    } catch (const std::exception& error) {
      extractor.logger_.debug(std::string("Embedding warmup skipped due to error: ") + error.what());
    }
  }

  void add(const SegmentationChunk& chunk) {
    tavrin::runtime::checkCancellation();
    if (chunk.speakerWeights.empty()) return;
    const double window = extractor_.config_.segmentation.windowDurationSeconds;
    const auto frames = static_cast<double>(chunk.speakerWeights.size());
    const double frameDuration = chunk.frameDuration > 0 ? chunk.frameDuration : window / frames;
    const double offset = std::isfinite(chunk.chunkOffsetSeconds)
                              ? chunk.chunkOffsetSeconds
                              : window * static_cast<double>(chunk.chunkIndex);
    const double rate = static_cast<double>(extractor_.config_.segmentation.sampleRate);
    const auto start = static_cast<std::int64_t>(
        std::clamp(std::round(offset * rate), 0.0, static_cast<double>(totalSamples_)));
    const std::int64_t end = std::min(totalSamples_, start + windowSamples_);
    if (end <= start) return;
    // The last window is zero-padded to the full length, as the segmentation saw it.
    std::vector<float> audio(static_cast<std::size_t>(windowSamples_), 0.0f);
    source_.copySamples(audio.data(), start, end - start);
    ++counters_.windowsQueued;
    queue_.push_back({std::move(audio), chunk.chunkIndex, offset, frameDuration, chunk.speakerWeights});
    if (static_cast<std::int64_t>(queue_.size()) >= batchSize_) processQueuedWindows();
  }

  std::vector<TimedEmbedding> finish() {
    processQueuedWindows();
    if (!pending_.empty()) runPldaBatch();
    logSummary();
    return std::move(results_);
  }

 private:
  void processQueuedWindows() {
    if (queue_.empty()) return;
    ++counters_.fbankBatches;
    for (const QueuedWindow& window : queue_) {
      const auto started = Clock::now();
      model_.setWindow(window.audio);
      counters_.fbankSeconds += secondsSince(started);
      embedWindow(window);
    }
    queue_.clear();
  }

  void embedWindow(const QueuedWindow& window) {
    const std::size_t frames = window.speakerWeights.size();
    const std::size_t speakers = frames == 0 ? 0 : window.speakerWeights.front().size();
    if (frames == 0 || speakers == 0) return;
    const double minutes = extractor_.config_.embedding.minSegmentDurationSeconds;
    const float minimumActive =
        window.frameDuration > 0
            ? std::max(1.0f, static_cast<float>(std::ceil(minutes / window.frameDuration)))
            : 1.0f;
    std::vector<bool> overlap(frames, false);
    if (extractor_.config_.embedding.excludeOverlap) {
      for (std::size_t f = 0; f < frames; ++f) {
        const auto& row = window.speakerWeights[f];
        overlap[f] =
            std::count_if(row.begin(), row.end(), [](float w) { return w > kActivityThreshold; }) >= 2;
      }
    }
    for (std::size_t s = 0; s < speakers; ++s) {
      std::vector<float> weights(frames);
      for (std::size_t f = 0; f < frames; ++f)
        weights[f] = s < window.speakerWeights[f].size() ? window.speakerWeights[f][s] : 0.0f;
      embedSpeaker(window, s, weights, overlap, minimumActive);
    }
  }

  void embedSpeaker(const QueuedWindow& window, std::size_t speaker, const std::vector<float>& weights,
                    const std::vector<bool>& overlap, float minimumActive) {
    ++counters_.maskEvaluations;
    const auto maskStart = Clock::now();
    const float total = std::accumulate(weights.begin(), weights.end(), 0.0f);
    if (!(total > 0)) {
      counters_.maskSeconds += secondsSince(maskStart);
      ++counters_.emptyMasks;
      return;
    }
    std::vector<float> mask = weights;
    for (std::size_t f = 0; f < mask.size(); ++f)
      if (overlap[f]) mask[f] = 0;
    const float active = std::accumulate(mask.begin(), mask.end(), 0.0f);
    float chosenTotal = active;
    if (!(active >= minimumActive)) {
      ++counters_.fallbackMasks;
      mask = weights;
      chosenTotal = total;
    }
    counters_.maskSeconds += secondsSince(maskStart);
    if (!(chosenTotal > 0)) {
      ++counters_.emptyMasks;
      return;
    }
    const auto embeddingStart = Clock::now();
    std::vector<float> embedding = model_.embed(mask);
    counters_.embeddingSeconds += secondsSince(embeddingStart);
    // A mask too faint to mark a single filter-bank frame gives nothing to embed.
    if (embedding.empty()) {
      ++counters_.emptyMasks;
      return;
    }
    addPending(window, speaker, mask, std::move(embedding));
    ++counters_.validMasks;
    counters_.activeWeightSum += chosenTotal;
    if (static_cast<std::int64_t>(pending_.size()) >= pldaBatchSize_) runPldaBatch();
  }

  void addPending(const QueuedWindow& window, std::size_t speaker, const std::vector<float>& mask,
                  std::vector<float> embedding) {
    const auto firstActive =
        std::find_if(mask.begin(), mask.end(), [](float w) { return w > kActivityThreshold; });
    const auto lastActive =
        std::find_if(mask.rbegin(), mask.rend(), [](float w) { return w > kActivityThreshold; });
    const std::int64_t startFrame = firstActive == mask.end() ? 0 : firstActive - mask.begin();
    const std::int64_t endFrame =
        lastActive == mask.rend() ? startFrame : static_cast<std::int64_t>(mask.rend() - lastActive) - 1;
    TimedEmbedding record;
    record.chunkIndex = window.chunkIndex;
    record.speakerIndex = static_cast<std::int64_t>(speaker);
    record.startFrame = startFrame;
    record.endFrame = endFrame;
    record.frameWeights = mask;
    record.startTime = window.offset + static_cast<double>(startFrame) * window.frameDuration;
    record.endTime = window.offset + static_cast<double>(endFrame + 1) * window.frameDuration;
    record.embedding256 = std::move(embedding);
    pending_.push_back(std::move(record));
  }

  void runPldaBatch() {
    std::vector<std::vector<float>> embeddings;
    for (const TimedEmbedding& record : pending_) embeddings.push_back(record.embedding256);
    const auto started = Clock::now();
    std::vector<std::vector<double>> rho = extractor_.pldaTransform_.transform(embeddings);
    counters_.pldaSeconds += secondsSince(started);
    counters_.rhoVectors += static_cast<std::int64_t>(rho.size());
    ++counters_.pldaBatches;
    if (rho.size() != pending_.size())
      throw OfflineDiarizationException::processingFailed("PldaRho batch size mismatch (expected " +
                                                          std::to_string(pending_.size()) + ", got " +
                                                          std::to_string(rho.size()) + ")");
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      pending_[i].rho128 = std::move(rho[i]);
      results_.push_back(std::move(pending_[i]));
    }
    pending_.clear();
  }

  void logSummary() const {
    const foundation::AppLogger& logger = extractor_.logger_;
    const Counters& c = counters_;
    if (c.validMasks == 0) {
      logger.debug("Embedding extractor produced no valid speaker masks");
    } else {
      logger.debug("Embedding masks generated: " + std::to_string(results_.size()) + " (meanActiveFrames=" +
                   foundation::fixedDecimals(c.activeWeightSum / static_cast<double>(c.validMasks), 2) +
                   ", fallbackMasks=" + std::to_string(c.fallbackMasks) +
                   ", emptyMasks=" + std::to_string(c.emptyMasks) + ")");
    }
    if (c.windowsQueued == 0 && c.maskEvaluations == 0 && c.rhoVectors == 0) return;
    const auto per = [](double seconds, std::int64_t count) {
      return milliseconds(count == 0 ? 0.0 : seconds / static_cast<double>(count), 3);
    };
    const std::string line = "Embedding timings: fbankTotal=" + milliseconds(c.fbankSeconds, 2) +
                             "ms (perWindow=" + per(c.fbankSeconds, c.windowsQueued) +
                             "ms), maskPrepTotal=" + milliseconds(c.maskSeconds, 2) +
                             "ms (perEval=" + per(c.maskSeconds, c.maskEvaluations) +
                             "ms), embeddingTotal=" + milliseconds(c.embeddingSeconds, 2) +
                             "ms (perValid=" + per(c.embeddingSeconds, c.validMasks) +
                             "ms), pldaTotal=" + milliseconds(c.pldaSeconds, 2) +
                             "ms (perValid=" + per(c.pldaSeconds, c.validMasks) +
                             "ms), batches(fbank=" + std::to_string(c.fbankBatches) +
                             ", plda=" + std::to_string(c.pldaBatches) + ")";
    logger.debug(line);
    writeProfilingLine(line, logger);
  }

  const OfflineEmbeddingExtractor& extractor_;
  const foundation::StreamingAudioSampleSource& source_;
  const std::int64_t totalSamples_;
  const std::int64_t windowSamples_;
  const std::int64_t batchSize_;
  const std::int64_t pldaBatchSize_;
  SpeakerEmbeddingModel model_;
  std::vector<QueuedWindow> queue_;
  std::vector<TimedEmbedding> pending_;
  std::vector<TimedEmbedding> results_;
  Counters counters_;
};

tavrin::runtime::Task<std::vector<TimedEmbedding>> OfflineEmbeddingExtractor::extractEmbeddings(
    std::shared_ptr<const foundation::StreamingAudioSampleSource> source,
    tavrin::runtime::AsyncStream<SegmentationChunk> chunks) const {
  EmbeddingRun run(*this, *source);
  for (;;) {
    auto next = chunks.next();
    std::optional<SegmentationChunk> chunk = co_await next;
    if (!chunk) break;
    run.add(*chunk);
  }
  co_return run.finish();
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(
    std::vector<float> audio, const SegmentationOutput& segmentation) const {
  const foundation::ArrayAudioSampleSource source(std::move(audio));
  EmbeddingRun run(*this, source);
  for (std::int64_t i = 0; i < segmentation.numChunks; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index >= segmentation.speakerWeights.size() || segmentation.speakerWeights[index].empty()) continue;
    SegmentationChunk chunk;
    chunk.chunkIndex = i;
    chunk.chunkOffsetSeconds = index < segmentation.chunkOffsets.size()
                                   ? segmentation.chunkOffsets[index]
                                   : config_.segmentation.windowDurationSeconds * static_cast<double>(i);
    chunk.frameDuration = segmentation.frameDuration;
    if (index < segmentation.logProbs.size()) chunk.logProbs = segmentation.logProbs[index];
    chunk.speakerWeights = segmentation.speakerWeights[index];
    run.add(chunk);
  }
  return run.finish();
}

}  // namespace vocalframe::diarization::offline
