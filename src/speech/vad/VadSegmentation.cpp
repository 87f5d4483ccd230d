#include "speech/vad/VadSegmentation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "speech/vad/VadTypes.h"

namespace vocalframe::vad {

namespace {

using Pair = std::pair<int64_t, int64_t>;
constexpr int64_t kChunk = static_cast<int64_t>(kVadChunkSamples);

// The walk over the chunks: one open segment at a time, silences inside it kept as cut
// candidates.
class Segmenter {
 public:
  Segmenter(int64_t totalSamples, const VadSegmentationConfig& config, float threshold)
      : total_(totalSamples),
        config_(config),
        speech_(threshold),
        silence_(config.effectiveNegativeThreshold(threshold)),
        minSpeech_(samplesOf(config.minSpeechDuration)),
        minSilence_(samplesOf(config.minSilenceDuration)),
        minSilenceAtMax_(samplesOf(config.minSilenceAtMaxSpeech)),
        maxSpeech_(std::isinf(config.maxSpeechDuration) ? std::nullopt
                                                        : std::optional<int64_t>(std::max<int64_t>(
                                                              samplesOf(config.maxSpeechDuration) - kChunk -
                                                                  2 * samplesOf(config.speechPadding),
                                                              0))) {}

  void step(int64_t cur, float p) {
    if (p >= speech_) {
      if (tempEnd_ && cur - *tempEnd_ > minSilenceAtMax_)
        candidates_.push_back({*tempEnd_, cur - *tempEnd_, tempMin_});
      if (!triggered_) {
        triggered_ = true;
        start_ = cur;
        clearPendingEnd();
        return;
      }
      clearPendingEnd();
    } else if (!triggered_) {
      return;
    }
    if (maxSpeech_ && cur - start_ > *maxSpeech_) {
      cut(cur, p);
      return;
    }
    if (p < silence_) silent(cur, p);
  }

  std::vector<Pair> finish() {
    if (triggered_ && start_ < total_ && total_ - start_ >= minSpeech_)
      segments_.emplace_back(start_, total_);
    return std::move(segments_);
  }

 private:
  void clearPendingEnd() {
    tempEnd_.reset();
    tempMin_ = 0.0f;
  }
  void close() {
    triggered_ = false;
    clearPendingEnd();
    candidates_.clear();
  }
  void silent(int64_t cur, float p) {
    if (!tempEnd_) {
      tempEnd_ = cur;
      tempMin_ = p;
    } else {
      tempMin_ = std::min(tempMin_, p);
    }
    closeAfterLongSilence(cur);
  }
  void closeAfterLongSilence(int64_t cur) {
    if (cur - *tempEnd_ < minSilence_) return;
    if (start_ < *tempEnd_ && *tempEnd_ - start_ >= minSpeech_)
      segments_.emplace_back(start_, std::min(*tempEnd_, total_));
    close();
  }
  std::optional<CandidateSilence> chooseCandidate() const {
    if (candidates_.empty()) return std::nullopt;
    const auto longest = [](auto first, auto last) {
      auto best = first;
      for (auto it = first; it != last; ++it) {
        if (it->duration > best->duration) best = it;
      }
      return best;
    };
    std::optional<CandidateSilence> preferred;
    for (const auto& candidate : candidates_) {
      if (candidate.minProbability <= config_.silenceThresholdForSplit &&
          (!preferred || candidate.duration > preferred->duration))
        preferred = candidate;
    }
    if (preferred) return preferred;
    if (config_.useMaxPossibleSilenceAtMaxSpeech) return *longest(candidates_.begin(), candidates_.end());
    return candidates_.back();
  }
  void cut(int64_t cur, float p) {
    const auto candidate = chooseCandidate();
    if (!candidate) {
      if (start_ < cur && cur - start_ >= minSpeech_) segments_.emplace_back(start_, std::min(cur, total_));
      close();
      return;
    }
    if (start_ < candidate->start && candidate->start - start_ >= minSpeech_)
      segments_.emplace_back(start_, std::min(candidate->start, total_));
    candidates_.clear();
    const int64_t resume = candidate->start + candidate->duration;
    if (resume >= cur) {
      close();
      return;
    }
    start_ = resume;
    if (p >= silence_) {
      clearPendingEnd();
      return;
    }
    tempEnd_ = cur;
    tempMin_ = p;
    closeAfterLongSilence(cur);
  }

  const int64_t total_;
  const VadSegmentationConfig& config_;
  const float speech_;
  const float silence_;
  const int64_t minSpeech_;
  const int64_t minSilence_;
  const int64_t minSilenceAtMax_;
  const std::optional<int64_t> maxSpeech_;
  bool triggered_ = false;
  int64_t start_ = 0;
  std::optional<int64_t> tempEnd_;
  float tempMin_ = 0.0f;
  std::vector<CandidateSilence> candidates_;
  std::vector<Pair> segments_;
};

void pad(std::vector<Pair>& segments, int64_t padding, int64_t total) {
  if (segments.empty()) return;
  segments.front().first = std::max<int64_t>(segments.front().first - padding, 0);
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    const int64_t gap = segments[k + 1].first - segments[k].second;
    const int64_t widen = gap < 2 * padding ? gap / 2 : padding;
    segments[k].second = std::min(segments[k].second + widen, total);
    segments[k + 1].first = std::max<int64_t>(segments[k + 1].first - widen, 0);
  }
  segments.back().second = std::min(segments.back().second + padding, total);
}

bool validThreshold(float value) { return value >= 0.0f && value <= 1.0f; }
bool validDuration(double value) { return std::isfinite(value) && value >= 0.0; }

}  // namespace

int64_t samplesOf(double seconds) { return static_cast<int64_t>(seconds * kVadSampleRate); }

std::variant<VadSegmentationConfig, VadSegmentationConfigError> VadSegmentationConfig::make(
    double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration, double speechPadding,
    float silenceThresholdForSplit, std::optional<float> negativeThreshold, float negativeThresholdOffset,
    double minSilenceAtMaxSpeech, bool useMaxPossibleSilenceAtMaxSpeech) {
  if (!validThreshold(silenceThresholdForSplit) || (negativeThreshold && !validThreshold(*negativeThreshold)))
    return VadSegmentationConfigError::thresholdOutOfRange;
  for (const double duration : {minSpeechDuration, minSilenceDuration, speechPadding,
                                static_cast<double>(negativeThresholdOffset), minSilenceAtMaxSpeech}) {
    if (std::isnan(duration) || std::isinf(duration)) return VadSegmentationConfigError::notFinite;
    if (!validDuration(duration)) return VadSegmentationConfigError::negativeDuration;
  }
  if (std::isnan(maxSpeechDuration)) return VadSegmentationConfigError::notFinite;
  if (!(maxSpeechDuration > 0.0)) return VadSegmentationConfigError::nonPositiveMaxSpeech;
  return VadSegmentationConfig{
      minSpeechDuration,       minSilenceDuration,       maxSpeechDuration,
      speechPadding,           silenceThresholdForSplit, negativeThreshold,
      negativeThresholdOffset, minSilenceAtMaxSpeech,    useMaxPossibleSilenceAtMaxSpeech};
}

float VadSegmentationConfig::effectiveNegativeThreshold(float threshold) const {
  return negativeThreshold ? *negativeThreshold : std::max(threshold - negativeThresholdOffset, 0.01f);
}

float VadSegmentationConfig::speechThreshold(float detectorThreshold) const {
  return negativeThreshold ? std::min(*negativeThreshold + negativeThresholdOffset, 1.0f) : detectorThreshold;
}

std::vector<Pair> segmentSpeechSamples(std::span<const float> probabilities, int64_t totalSamples,
                                       const VadSegmentationConfig& config, float threshold) {
  Segmenter segmenter(totalSamples, config, threshold);
  for (std::size_t i = 0; i < probabilities.size(); ++i)
    segmenter.step(kChunk * static_cast<int64_t>(i), probabilities[i]);
  std::vector<Pair> segments = segmenter.finish();
  pad(segments, samplesOf(config.speechPadding), totalSamples);
  std::vector<Pair> clamped;
  for (const auto& [start, end] : segments) {
    const int64_t from = std::min(std::max<int64_t>(start, 0), totalSamples);
    const int64_t to = std::max(std::min(end, totalSamples), from);
    if (to != from) clamped.emplace_back(from, to);
  }
  return clamped;
}

std::vector<VadSegment> segmentSpeech(std::span<const float> probabilities, int64_t totalSamples,
                                      const VadSegmentationConfig& config, float detectorThreshold) {
  if (probabilities.empty() || totalSamples < 1) return {};
  std::vector<VadSegment> segments;
  for (const auto& [start, end] :
       segmentSpeechSamples(probabilities, totalSamples, config, config.speechThreshold(detectorThreshold))) {
    segments.push_back(
        {static_cast<double>(start) / kVadSampleRate, static_cast<double>(end) / kVadSampleRate});
  }
  return segments;
}

std::vector<std::vector<float>> speechAudio(std::span<const float> samples,
                                            const std::vector<VadSegment>& segments) {
  const auto n = static_cast<int64_t>(samples.size());
  std::vector<std::vector<float>> audio;
  for (const VadSegment& segment : segments) {
    const int64_t s = std::clamp<int64_t>(segment.startSample(), 0, n);
    const int64_t e = std::clamp<int64_t>(segment.endSample(), s, n);
    audio.emplace_back(samples.begin() + s, samples.begin() + e);
  }
  return audio;
}

}  // namespace vocalframe::vad
