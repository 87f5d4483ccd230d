#pragma once
// The keyword spotter's steps between the model and the search: turning the CTC
// head's output (either layout) into per-frame log-probabilities, and looking for
// every vocabulary term in those frames. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "speech/boosting/CtcKeywordSearch.h"
#include "speech/boosting/CustomVocabulary.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::boosting {

struct KeywordDetection {
  CustomVocabularyTerm term;
  float score = 0;
  std::int64_t totalFrames = 0;
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
  double startTime = 0;
  double endTime = 0;
};

struct LogSoftmaxSettings {
  float temperature = 1.0f;
  float blankBias = 0.0f;
  std::int64_t blankId = 0;
};

namespace CtcKeywordSearch {

// Rank 3 reads [1, T, V], rank 4 [1, V, 1, T]; each frame goes through the
// log-softmax, then the blank bias. Any other rank throws ASRException
// processingFailed("Unexpected CTC output rank: [..]").
LogProbFrames logProbsFromOutput(std::span<const float> values, std::span<const std::int64_t> shape,
                                 const LogSoftmaxSettings& settings);

// Every term long enough and with ids, in vocabulary order: its occurrences at or
// above −15 (no minimum score) or the minimum score lowered by one per id beyond three.
std::vector<KeywordDetection> detectKeywords(const LogProbFrames& frames, double frameDuration,
                                             const CustomVocabularyContext& vocabulary,
                                             std::optional<float> minimumScore,
                                             const foundation::AppLogger* debugLogger = nullptr);

}  // namespace CtcKeywordSearch
}  // namespace vocalframe::boosting
