#pragma once
// What the recogniser uses of custom vocabulary boosting, which is built in a
// component of its own: the boosted vocabulary, the CTC models, the keyword
// spotter that scores the audio and the rescorer that corrects a transcript.
// The recogniser reaches them only through these interfaces. Implementations
// say on which threads they run; the recogniser calls them from its caller's thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/asr/ASRResult.h"

namespace vocalframe::asr {

class CustomVocabularyContext {
 public:
  virtual ~CustomVocabularyContext() = default;
  virtual std::size_t termCount() const = 0;
  virtual float minSimilarity() const = 0;
};

class CtcModels {
 public:
  virtual ~CtcModels() = default;
  // Entries of the CTC vocabulary: the spotter's blank id.
  virtual std::size_t vocabularySize() const = 0;
  // The variant's repository folder, which holds its tokenizer.
  virtual std::filesystem::path defaultCacheDirectory() const = 0;
};

struct SpotKeywordsResult {
  std::vector<std::vector<float>> logProbs;
  double frameDuration = 0;
  int totalFrames = 0;
};

struct KeywordSpotterSettings {
  int blankId = 0;
  int sampleRate = 16000;
  int64_t maxModelSamples = 240000;
  int64_t chunkOverlapSamples = 32000;
  bool debugMode = false;
  float temperature = 1.0f;
  float blankBias = 0.0f;
};

class CtcKeywordSpotter {
 public:
  virtual ~CtcKeywordSpotter() = default;
  virtual SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float> samples,
                                                      const CustomVocabularyContext& vocabulary,
                                                      std::optional<float> minimumScore) = 0;
};

// One applied replacement: the words replaced, both acoustic scores and why.
struct RescoringResult {
  std::optional<std::string> replacementWord;
  bool shouldReplace = false;
  std::string originalWord;
  float originalScore = 0;
  std::optional<float> replacementScore;
  std::string reason;
};

struct RescoreOutput {
  std::string text;
  std::vector<RescoringResult> replacements;
  bool wasModified = false;
};

struct RescorerConfig {
  bool useAdaptiveThresholds = true;
  int referenceTokenCount = 3;
};

struct RescorerSettings {
  bool debugMode = false;
  bool useBKTree = false;
  int bkTreeMaxDistance = 3;
  RescorerConfig config;
};

class VocabularyRescorer {
 public:
  virtual ~VocabularyRescorer() = default;
  virtual bool useBKTree() const = 0;
  // Arguments: text, its timings, frame log-probabilities, frame duration (s),
  // context-biasing weight, time margin (s), minimum similarity.
  virtual RescoreOutput rescoreWordCentric(const std::string& text, const std::vector<TokenTiming>& timings,
                                           const std::vector<std::vector<float>>& logProbs,
                                           double frameDuration, float weight, double margin,
                                           float minSimilarity) = 0;
  virtual RescoreOutput rescoreTermCentric(const std::string& text, const std::vector<TokenTiming>& timings,
                                           const std::vector<std::vector<float>>& logProbs,
                                           double frameDuration, float weight, double margin,
                                           float minSimilarity) = 0;
};

// Builds the boosting components for a manager.
class VocabularyBoostingFactory {
 public:
  virtual ~VocabularyBoostingFactory() = default;
  virtual std::shared_ptr<CtcKeywordSpotter> makeKeywordSpotter(const CtcModels& models,
                                                                const KeywordSpotterSettings& settings) = 0;
  // Loads the CTC tokenizer from `tokenizerFolder` (its errors are thrown) and builds the rescorer.
  virtual std::shared_ptr<VocabularyRescorer> makeRescorer(
      std::shared_ptr<CtcKeywordSpotter> spotter, std::shared_ptr<const CustomVocabularyContext> vocabulary,
      const std::filesystem::path& tokenizerFolder, const RescorerSettings& settings) = 0;
};

// Minimum similarity and context-biasing weight chosen by the vocabulary's size.
struct VocabSizeConfig {
  float minSimilarity = 0.5f;
  float cbw = 3.0f;
};

}  // namespace vocalframe::asr
