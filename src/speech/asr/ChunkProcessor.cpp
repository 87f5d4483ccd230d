#include "speech/asr/ChunkProcessor.h"

#include <algorithm>
#include <cmath>

#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrManager.h"

namespace vocalframe::asr {
namespace {

constexpr int64_t kFrame = ASRConstants::samplesPerEncoderFrame;

int64_t cutDown(int64_t samples) { return samples / kFrame * kFrame; }

}  // namespace

ChunkProcessor::ChunkProcessor(std::shared_ptr<const foundation::StreamingAudioSampleSource> sampleSource,
                               int64_t totalSamples, foundation::AppLogger logger, int sampleRate,
                               double overlapSeconds, int64_t melContextSamples)
    : sampleSource_(std::move(sampleSource)),
      totalSamples_(totalSamples),
      logger_(std::move(logger)),
      sampleRate_(sampleRate),
      overlapSeconds_(overlapSeconds),
      melContextSamples_(melContextSamples) {}

int64_t ChunkProcessor::windowSampleCount() const {
  return cutDown(std::max<int64_t>(ASRConstants::maxModelSamples - melContextSamples_ - 160, kFrame));
}

int64_t ChunkProcessor::overlapSampleCount() const {
  return cutDown(
      std::min<int64_t>(static_cast<int64_t>(overlapSeconds_ * sampleRate_), windowSampleCount() / 2));
}

int64_t ChunkProcessor::stepSampleCount() const {
  return cutDown(std::max<int64_t>(windowSampleCount() - overlapSampleCount(), kFrame));
}

double ChunkProcessor::frameDuration() const { return static_cast<double>(kFrame) / sampleRate_; }

std::vector<ChunkToken> ChunkProcessor::decodeWindow(AsrManager& manager, TdtDecoderState& state,
                                                     int64_t start, int64_t usableEnd) const {
  state.reset();
  const int64_t context = start == 0 ? 0 : melContextSamples_;
  const int64_t readStart = start - context;
  const int64_t count = usableEnd - readStart;
  std::vector<float> samples(static_cast<std::size_t>(std::max<int64_t>(count, 0)), 0.0f);
  sampleSource_->copySamples(samples.data(), readStart, count);
  if (count <= 0) return {};
  if (count < ASRConstants::maxModelSamples) samples.resize(ASRConstants::maxModelSamples, 0.0f);
  const int validFrames = static_cast<int>(std::ceil(static_cast<double>(count - context) / kFrame));
  const bool last = start + windowSampleCount() >= totalSamples_;
  // The decoder stamps a token with its frame in the samples it was given plus
  // this offset; those samples begin with the context frame, before `start`.
  const auto inference =
      manager.executeInference(samples, count, validFrames, state, static_cast<int>(context / kFrame), last,
                               static_cast<int>(readStart / kFrame));
  const TdtHypothesis& hypothesis = inference.hypothesis;
  if (hypothesis.ySequence.empty() || inference.encoderSequenceLength == 0) return {};
  if (hypothesis.ySequence.size() != hypothesis.timestamps.size() ||
      hypothesis.ySequence.size() != hypothesis.tokenConfidences.size()) {
    throw ASRException::processingFailed("Token, timestamp, and confidence arrays are misaligned");
  }
  return zipTokens(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences);
}

ASRResult ChunkProcessor::process(AsrManager& manager, Clock::time_point startTime,
                                  const ProgressHandler& progress) const {
  TdtDecoderState state = TdtDecoderState::make();
  std::vector<std::vector<ChunkToken>> windows;
  const int64_t total = totalSamples_;
  for (int64_t start = 0; total > 0;) {
    const int64_t end = start + windowSampleCount();
    const int64_t usableEnd = std::min(end, total);
    windows.push_back(decodeWindow(manager, state, start, usableEnd));
    if (end >= total) break;
    if (progress) progress(std::clamp(static_cast<double>(usableEnd) / static_cast<double>(total), 0.0, 1.0));
    start += stepSampleCount();
    if (start >= total) break;
  }

  std::vector<ChunkToken> merged = mergeWindows(windows);
  if (merged.size() >= 2) sortByTimestamp(merged);
  std::vector<int> tokens;
  std::vector<int> timestamps;
  std::vector<float> confidences;
  for (const auto& token : merged) {
    tokens.push_back(token.token);
    timestamps.push_back(token.timestamp);
    confidences.push_back(token.confidence);
  }

  ASRResult result;
  result.processingTime = std::chrono::duration<double>(Clock::now() - startTime).count();
  result.text = manager.convertTokensToText(tokens, {}).first;
  result.tokenTimings = manager.createTokenTimings(tokens, timestamps, confidences, {});
  result.confidence = manager.overallConfidence(result.text, confidences, tokens.size());
  result.duration = static_cast<double>(total) / manager.config().sampleRate();
  return result;
}

}  // namespace vocalframe::asr
