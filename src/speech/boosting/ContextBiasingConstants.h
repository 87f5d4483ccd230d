#pragma once
// The thresholds of vocabulary boosting in one place: the floors and weights the
// rescorer compares against, the defaults of a vocabulary file and the keyword
// spotter's defaults. Constants only; any thread.

#include <cstddef>

#include "speech/asr/VocabularyBoosting.h"

namespace vocalframe::boosting::ContextBiasingConstants {

inline constexpr float defaultCbw = 3.0f;
inline constexpr float defaultMinSimilarity = 0.5f;
inline constexpr double defaultMarginSeconds = 0.5;
inline constexpr std::size_t largeVocabularyThreshold = 10;
inline constexpr float shortWordRatio = 0.75f;
inline constexpr float shortWordThresholdFloor = 0.8f;
inline constexpr float stopwordThresholdFloor = 0.85f;

inline constexpr float configDefaultAlpha = 0.5f;
inline constexpr float configDefaultMinCtcScore = -12.0f;
inline constexpr float configDefaultMinSimilarity = 0.52f;
inline constexpr float configDefaultMinCombinedConfidence = 0.54f;
inline constexpr long configDefaultMinTermLength = 3;

inline constexpr float defaultMinKeywordScore = -15.0f;
inline constexpr float defaultTemperature = 1.0f;
inline constexpr float defaultBlankBias = 0.0f;
inline constexpr int wildcardTokenId = -1;

// Rules of the rescoring alone: the floor of any multi-word span, the similarity of a
// neighbouring word that blocks a joined-word match, and the slope of the adaptive cbw.
inline constexpr float multiWordSimilarityFloor = 0.55f;
inline constexpr float neighbourBlockSimilarity = 0.9f;
inline constexpr double adaptiveCbwSlope = 0.3;

using VocabSizeConfig = asr::VocabSizeConfig;

// (0.5, 3.0) for at most ten terms, (0.6, 2.5) for more.
inline VocabSizeConfig vocabSizeConfigFor(std::size_t vocabularySize) {
  if (vocabularySize > largeVocabularyThreshold) return {0.6f, 2.5f};
  return {defaultMinSimilarity, defaultCbw};
}

}  // namespace vocalframe::boosting::ContextBiasingConstants
