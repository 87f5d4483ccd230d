#include "speech/diarization/offline/OfflineSegmentationProcessor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "runtime/Cancellation.h"
#include "speech/diarization/SegmentationGraph.h"
#include "speech/diarization/VectorRoutines.h"
#include "speech/diarization/offline/ModelOutputs.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/ProfilingLine.h"
#include "speech/foundation/GraphContract.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::fixedDecimals;
using foundation::MultiArray;
using foundation::MultiArrayDataType;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kClasses = 8;
constexpr std::size_t kLocalSpeakers = 3;
constexpr std::int64_t kMaxBatch = 32;
constexpr std::array<float, 9> kThresholds{0.5f, 0.7f, 0.8f, 0.9f, 0.95f, 0.98f, 0.99f, 0.995f, 0.999f};

SegmentationGraph graphOf(const foundation::MLModel& model) {
  try {
    return SegmentationGraph::of(model, "The segmentation model");
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw OfflineDiarizationException::processingFailed(mismatch.what());
  }
}

double segmentationSecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string listText(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  return text + "]";
}

template <typename Number>
std::string numbersText(const std::vector<Number>& numbers) {
  std::vector<std::string> items;
  for (Number n : numbers) items.push_back(std::to_string(n));
  return listText(items);
}

std::vector<std::vector<float>> membershipMatrix() {
  std::vector<std::vector<float>> matrix(kLocalSpeakers, std::vector<float>(kClasses, 0.0f));
  const auto& table = OfflineSegmentationProcessor::powerset();
  for (std::size_t c = 0; c < kClasses; ++c)
    for (int speaker : table[c]) matrix[static_cast<std::size_t>(speaker)][c] = 1.0f;
  return matrix;
}

// Whole-recording figures gathered frame by frame, logged when the run ends.
struct Statistics {
  std::array<std::int64_t, kClasses> classHistogram{};
  std::array<float, kClasses> classProbabilitySums{};
  std::int64_t maskSpeechFrames = 0;
  std::int64_t speechFrames = 0;
  double winningSum = 0;
  float winningMin = 1.0f;
  float winningMax = 0.0f;
  double emptySum = 0;
  std::array<std::int64_t, kThresholds.size()> aboveThreshold{};
  double preparationSeconds = 0;
  double predictionSeconds = 0;
  std::int64_t windowsSent = 0;

  void log(const foundation::AppLogger& logger, std::int64_t decodedFrames, double frameDuration) const;
};

void Statistics::log(const foundation::AppLogger& logger, std::int64_t decodedFrames,
                     double frameDuration) const {
  std::int64_t total = 0;
  for (std::int64_t count : classHistogram) total += count;
  if (total > 0) {
    const std::int64_t speech = total - classHistogram[0];
    logger.debug("Segmentation histogram: speechFrames=" + std::to_string(speech) + " totalFrames=" +
                 std::to_string(total) + " speechRatio=" + fixedDecimals(double(speech) / double(total), 3) +
                 " avgNonSpeechProb=" + fixedDecimals(classProbabilitySums[0] / double(total), 3));
  }
  if (decodedFrames >= 1) {
    logger.debug("Segmentation mask speech frames = " + std::to_string(maskSpeechFrames) + " / " +
                 std::to_string(decodedFrames) +
                 " (ratio=" + fixedDecimals(double(maskSpeechFrames) / double(decodedFrames), 3) +
                 ", speechSeconds≈" + fixedDecimals(frameDuration * double(maskSpeechFrames), 1) + "s)");
  }
  if (speechFrames >= 1) {
    logger.debug("Winning speaker probability stats: count=" + std::to_string(speechFrames) +
                 ", avg=" + fixedDecimals(winningSum / double(speechFrames), 3) +
                 ", min=" + fixedDecimals(winningMin, 3) + ", max=" + fixedDecimals(winningMax, 3));
    std::string distribution;
    for (std::size_t i = 0; i < kThresholds.size(); ++i)
      distribution += (i ? ", " : "") + std::string("≥") + fixedDecimals(kThresholds[i], 3) + ":" +
                      std::to_string(aboveThreshold[i]);
    logger.debug("Winning probability distribution " + distribution);
    logger.debug("Empty-class probability on speech frames: avg=" +
                 fixedDecimals(emptySum / double(speechFrames), 3));
  }
  if (windowsSent >= 1) {
    const double windows = static_cast<double>(windowsSent);
    const std::string line = "Segmentation timings: windows=" + std::to_string(windowsSent) +
                             " prepareTotal=" + milliseconds(preparationSeconds, 2) +
                             "ms (perWindow=" + milliseconds(preparationSeconds / windows, 4) +
                             "ms) predictionTotal=" + milliseconds(predictionSeconds, 2) +
                             "ms (perWindow=" + milliseconds(predictionSeconds / windows, 4) + "ms)";
    logger.debug(line);
    writeProfilingLine(line, logger);
  }
}

// One run: the window schedule, the reused window buffer, the outputs and the figures.
class SegmentationRun {
 public:
  SegmentationRun(const foundation::StreamingAudioSampleSource& source, foundation::MLModel& model,
                  const OfflineDiarizerConfig& config,
                  const OfflineSegmentationProcessor::ChunkHandler& handler,
                  foundation::ANEMemoryOptimizer& memory, const foundation::AppLogger& logger)
      : source_(source),
        model_(model),
        graph_(graphOf(model)),
        config_(config),
        handler_(handler),
        handlerActive_(static_cast<bool>(handler)),
        memory_(memory),
        logger_(logger),
        totalSamples_(source.sampleCount()),
        chunkSize_(config.chunkSizeSamples()),
        stepSize_(std::max<std::int64_t>(1, config.stepSizeSamples())),
        membership_(membershipMatrix()),
        window_(static_cast<std::size_t>(chunkSize_), 0.0f) {}

  SegmentationOutput run() {
    logger_.debug("Offline segmentation: chunkSize=" + std::to_string(chunkSize_) + ", stepSize=" +
                  std::to_string(stepSize_) + ", totalSamples=" + std::to_string(totalSamples_));
    warmUp();
    tavrin::runtime::checkCancellation();
    for (bool first = true;; first = false) {
      std::vector<std::int64_t> starts;
      for (; starts.size() < kMaxBatch && nextStart_ < totalSamples_; nextStart_ += stepSize_)
        starts.push_back(nextStart_);
      if (starts.empty()) {
        if (first)
          throw OfflineDiarizationException::processingFailed("Segmentation produced no analysis windows");
        break;
      }
      runBatch(starts);
      tavrin::runtime::checkCancellation();
    }
    statistics_.log(logger_, output_.numFrames * decodedWindowsOfLastBatch_, output_.frameDuration);
    output_.numChunks = static_cast<std::int64_t>(output_.speakerWeights.size());
    output_.numSpeakers = kLocalSpeakers;
    return std::move(output_);
  }

 private:
  void warmUp() {
    try {
      MultiArray input = memory_.getPooledBuffer("offline_segmentation_warmup_" + std::to_string(chunkSize_),
                                                 {1, 1, chunkSize_}, MultiArrayDataType::float32);
      std::fill_n(input.data<float>(), chunkSize_, 0.0f);
      model_.prediction(foundation::ZeroCopyDiarizerFeatureProvider({{graph_.input, input}}));
    } catch (const std::exception& error) {
      logger_.debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
    }
  }

  // The window buffer holds the recording's samples from `start` on, zeros past the end.
  void readWindow(std::int64_t start) {
    const bool continues = stepSize_ < chunkSize_ && previousStart_ && start == *previousStart_ + stepSize_;
    if (continues) {
      std::move(window_.begin() + stepSize_, window_.end(), window_.begin());
      const std::int64_t from = start + chunkSize_ - stepSize_;
      const std::int64_t count = std::clamp<std::int64_t>(totalSamples_ - from, 0, stepSize_);
      float* tail = window_.data() + (chunkSize_ - stepSize_);
      std::fill(tail, window_.data() + chunkSize_, 0.0f);
      if (count > 0) source_.copySamples(tail, from, count);
    } else {
      const std::int64_t available = std::clamp<std::int64_t>(totalSamples_ - start, 0, chunkSize_);
      std::fill(window_.begin(), window_.end(), 0.0f);
      if (available > 0) source_.copySamples(window_.data(), start, available);
    }
    previousStart_ = start;
  }

  void runBatch(const std::vector<std::int64_t>& starts) {
    const auto n = static_cast<std::int64_t>(starts.size());
    MultiArray input = memory_.getPooledBuffer(
        "offline_segmentation_audio_" + std::to_string(n) + "_" + std::to_string(chunkSize_),
        {n, 1, chunkSize_}, MultiArrayDataType::float32);
    const auto preparation = Clock::now();
    for (std::int64_t i = 0; i < n; ++i) {
      readWindow(starts[static_cast<std::size_t>(i)]);
      // Aligned arrays may pad their rows: window i starts at its stride.
      std::copy(window_.begin(), window_.end(), input.data<float>() + i * input.strides()[0]);
    }
    statistics_.preparationSeconds += segmentationSecondsSince(preparation);
    statistics_.windowsSent += n;
    tavrin::runtime::checkCancellation();
    const auto prediction = Clock::now();
    const auto result =
        model_.prediction(foundation::ZeroCopyDiarizerFeatureProvider({{graph_.input, input}}));
    statistics_.predictionSeconds += segmentationSecondsSince(prediction);
    decode(result, starts);
  }

  void decode(const foundation::FeatureProvider& result, const std::vector<std::int64_t>& starts) {
    const MultiArray scores =
        float32Output(result, graph_.output, "Segmentation model gave no " + graph_.output + " output");
    const std::vector<int64_t>& shape = scores.shape();
    std::int64_t windows = 1, frames = 0, classes = 0;
    if (shape.size() == 2) {
      frames = shape[0];
      classes = shape[1];
    } else if (shape.size() == 3) {
      windows = shape[0];
      frames = shape[1];
      classes = shape[2];
    } else {
      throw OfflineDiarizationException::processingFailed("Unexpected segmentation output shape " +
                                                          numbersText(shape));
    }
    if (frames < 1 || classes < 1)
      throw OfflineDiarizationException::processingFailed("Unexpected segmentation output shape " +
                                                          numbersText(shape));
    if (classes > static_cast<std::int64_t>(kClasses))
      logger_.error("Segmentation model returned " + std::to_string(classes) + " classes but only " +
                    std::to_string(kClasses) + " powerset entries available");
    windows = std::min<std::int64_t>(windows, static_cast<std::int64_t>(starts.size()));
    output_.numFrames = frames;
    output_.frameDuration = config_.segmentation.windowDurationSeconds / static_cast<double>(frames);
    decodedWindowsOfLastBatch_ = windows;
    for (std::int64_t w = 0; w < windows; ++w)
      decodeWindow(scores.data<float>() + w * frames * classes, frames, classes,
                   starts[static_cast<std::size_t>(w)]);
  }

  void decodeWindow(const float* scores, std::int64_t frames, std::int64_t classes, std::int64_t start) {
    const double offset = static_cast<double>(start) / static_cast<double>(config_.segmentation.sampleRate);
    output_.chunkOffsets.push_back(offset);
    std::vector<std::vector<float>> logProbs, weights;
    std::vector<float> probabilities(kClasses);
    for (std::int64_t f = 0; f < frames; ++f) {
      std::vector<float> row(scores + f * classes, scores + (f + 1) * classes);
      weights.push_back(decodeFrame(row, probabilities));
      logProbs.push_back(std::move(row));
    }
    output_.logProbs.push_back(logProbs);
    output_.speakerWeights.push_back(weights);
    if (handlerActive_ && handler_(SegmentationChunk{windowIndex_, offset, output_.frameDuration,
                                                     std::move(logProbs), weights}))
      handlerActive_ = false;
    if (windowIndex_ == 0) logFirstWindow(weights);
    ++windowIndex_;
  }

  // Turns `row` into log-probabilities in place and returns the three speaker weights.
  std::vector<float> decodeFrame(std::vector<float>& row, std::vector<float>& probabilities) {
    std::size_t best = 0;
    float bestScore = std::numeric_limits<float>::lowest();
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c] > bestScore) {
        bestScore = row[c];
        best = c;
      }
    }
    const float lse = logSumExp(row);
    for (float& value : row) value += -lse;
    std::fill(probabilities.begin(), probabilities.end(), 0.0f);
    for (std::size_t c = 0; c < std::min(kClasses, row.size()); ++c) {
      probabilities[c] = std::exp(row[c]);
      statistics_.classProbabilitySums[c] += probabilities[c];
    }
    if (best < kClasses) ++statistics_.classHistogram[best];
    countSpeech(std::min(best, kClasses - 1), probabilities);
    std::vector<float> weights = matrixVectorProduct(membership_, probabilities);
    for (float& weight : weights) weight = weight <= 0 ? 0.0f : (weight > 1 ? 1.0f : weight);
    const float speech = std::clamp(1 - probabilities[0], 0.0f, 1.0f);
    if (speech >= config_.segmentation.speechOnsetThreshold) ++statistics_.maskSpeechFrames;
    return weights;
  }

  void countSpeech(std::size_t winner, const std::vector<float>& probabilities) {
    if (powerset()[winner].empty()) return;
    const float pWin = probabilities[winner];
    ++statistics_.speechFrames;
    statistics_.winningSum += pWin;
    statistics_.emptySum += probabilities[0];
    statistics_.winningMin = std::min(statistics_.winningMin, pWin);
    statistics_.winningMax = std::max(statistics_.winningMax, pWin);
    for (std::size_t i = 0; i < kThresholds.size(); ++i)
      if (pWin >= kThresholds[i]) ++statistics_.aboveThreshold[i];
  }

  void logFirstWindow(const std::vector<std::vector<float>>& weights) const {
    std::vector<std::int64_t> counts(kLocalSpeakers, 0);
    for (const auto& frame : weights)
      for (std::size_t s = 0; s < kLocalSpeakers; ++s)
        if (frame[s] >= config_.segmentation.speechOnsetThreshold) ++counts[s];
    logger_.debug("Chunk 0 speaker frame counts: " + numbersText(counts));
  }

  static const std::vector<std::vector<int>>& powerset() { return OfflineSegmentationProcessor::powerset(); }

  const foundation::StreamingAudioSampleSource& source_;
  foundation::MLModel& model_;
  const SegmentationGraph graph_;
  const OfflineDiarizerConfig& config_;
  const OfflineSegmentationProcessor::ChunkHandler& handler_;
  bool handlerActive_;
  foundation::ANEMemoryOptimizer& memory_;
  const foundation::AppLogger& logger_;
  const std::int64_t totalSamples_;
  const std::int64_t chunkSize_;
  const std::int64_t stepSize_;
  const std::vector<std::vector<float>> membership_;
  std::vector<float> window_;
  std::optional<std::int64_t> previousStart_;
  std::int64_t nextStart_ = 0;
  std::int64_t windowIndex_ = 0;
  std::int64_t decodedWindowsOfLastBatch_ = 0;
  Statistics statistics_;
  SegmentationOutput output_;
};

}  // namespace

const std::vector<std::vector<int>>& OfflineSegmentationProcessor::powerset() {
  static const std::vector<std::vector<int>> table{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  return table;
}

OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : logger_("OfflineSegmentation"), memoryOptimizer_(std::make_shared<foundation::ANEMemoryOptimizer>()) {}

SegmentationOutput OfflineSegmentationProcessor::process(const foundation::StreamingAudioSampleSource& source,
                                                         foundation::MLModel& model,
                                                         const OfflineDiarizerConfig& config,
                                                         const ChunkHandler& chunkHandler) {
  if (source.sampleCount() <= 0) throw OfflineDiarizationException::noSpeechDetected();
  return SegmentationRun(source, model, config, chunkHandler, *memoryOptimizer_, logger_).run();
}

}  // namespace vocalframe::diarization::offline
