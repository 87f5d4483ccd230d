#pragma once
// Runs the CTC model over a 16 kHz mono recording, one 15-second window after
// another (long recordings overlap by 2 s and their overlapping frames are
// averaged), turns the CTC head into per-frame log-probabilities and looks for the
// vocabulary's terms in them. Model calls block the calling thread; the spotter
// keeps no state between calls and may be used from any thread, one call per
// model at a time (the models serialise their callers).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "speech/asr/VocabularyBoosting.h"
#include "speech/boosting/CtcKeywordDetection.h"
#include "speech/boosting/CtcModels.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::boosting {

class CtcKeywordSpotter final : public asr::CtcKeywordSpotter {
 public:
  struct CtcLogProbResult {
    LogProbFrames logProbs;
    double frameDuration = 0;
    std::int64_t totalFrames = 0;
    std::int64_t audioSamplesUsed = 0;
  };
  struct SpotKeywordsResult {
    std::vector<KeywordDetection> detections;
    LogProbFrames logProbs;
    double frameDuration = 0;
    std::int64_t totalFrames = 0;
  };

  CtcKeywordSpotter(CtcModels models, const asr::KeywordSpotterSettings& settings);

  // Throws the runtime's errors and ASRException processingFailed.
  SpotKeywordsResult spotKeywords(std::span<const float> samples, const CustomVocabularyContext& vocabulary,
                                  std::optional<float> minimumScore) const;
  asr::SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float> samples,
                                                   const asr::CustomVocabularyContext& vocabulary,
                                                   std::optional<float> minimumScore) override;
  // At most one window; samples beyond it are ignored.
  CtcLogProbResult computeLogProbs(std::span<const float> samples) const;
  CtcLogProbResult computeLogProbsChunked(std::span<const float> samples) const;

  const asr::KeywordSpotterSettings& settings() const { return settings_; }

 private:
  // The model's output for one window, the frames its valid samples reach and their spacing in seconds.
  struct Head {
    foundation::MultiArray output;
    std::size_t validFrames = 0;
    double frameDuration = 0;
  };
  // The pair's head over the window zero-padded to its fixed length.
  Head pairHead(std::span<const float> samples, std::int64_t valid) const;
  // The published graph over the native front end's features of the valid samples.
  Head publishedHead(std::span<const float> valid) const;
  foundation::MultiArray prepareAudioInput(std::span<const float> samples) const;
  void trace(const std::string& line) const;

  foundation::AppLogger logger_{"CtcKeywordSpotter"};
  CtcModels models_;
  asr::KeywordSpotterSettings settings_;
};

}  // namespace vocalframe::boosting
