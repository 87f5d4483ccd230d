#include "speech/boosting/CtcKeywordDetection.h"

#include <algorithm>

#include "foundation/UnicodeText.h"
#include "speech/asr/ASRError.h"
#include "speech/boosting/ContextBiasingConstants.h"

namespace vocalframe::boosting::CtcKeywordSearch {

namespace {

std::string shapeText(std::span<const std::int64_t> shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

}  // namespace

LogProbFrames logProbsFromOutput(std::span<const float> values, std::span<const std::int64_t> shape,
                                 const LogSoftmaxSettings& settings) {
  if (shape.size() != 3 && shape.size() != 4) {
    throw asr::ASRException::processingFailed("Unexpected CTC output rank: " + shapeText(shape));
  }
  const bool framesFirst = shape.size() == 3;
  const std::int64_t T = framesFirst ? shape[1] : shape[3];
  const std::int64_t V = framesFirst ? shape[2] : shape[1];
  if (T < 1 || V < 1) return {};
  // A buffer that does not hold the declared shape is the runtime's fault.
  if (values.size() < static_cast<std::size_t>(T * V)) {
    throw asr::ASRException::processingFailed("CTC output holds fewer values than its shape " +
                                              shapeText(shape));
  }
  LogProbFrames frames(static_cast<std::size_t>(T));
  std::vector<float> logits(static_cast<std::size_t>(V));
  for (std::int64_t t = 0; t < T; ++t) {
    for (std::int64_t v = 0; v < V; ++v) {
      logits[static_cast<std::size_t>(v)] =
          values[static_cast<std::size_t>(framesFirst ? t * V + v : v * T + t)];
    }
    std::vector<float> frame = logSoftmax(logits, settings.temperature);
    if (settings.blankBias != 0.0f && settings.blankId >= 0 && settings.blankId < V) {
      frame[static_cast<std::size_t>(settings.blankId)] -= settings.blankBias;
    }
    frames[static_cast<std::size_t>(t)] = std::move(frame);
  }
  return frames;
}

std::vector<KeywordDetection> detectKeywords(const LogProbFrames& frames, double frameDuration,
                                             const CustomVocabularyContext& vocabulary,
                                             std::optional<float> minimumScore,
                                             const foundation::AppLogger* debugLogger) {
  std::vector<KeywordDetection> detections;
  if (frames.empty()) return detections;
  for (const CustomVocabularyTerm& term : vocabulary.terms()) {
    const auto length = static_cast<std::int64_t>(tavrin::foundation::graphemeCount(term.text));
    if (length < vocabulary.minTermLength()) {
      if (debugLogger != nullptr) {
        debugLogger->debug("  Skipping '" + term.text + "': too short (" + std::to_string(length) + " < " +
                           std::to_string(vocabulary.minTermLength()) + " chars)");
      }
      continue;
    }
    const auto& ids = term.searchTokenIds();
    if (!ids || ids->empty()) continue;
    const float threshold = minimumScore ? *minimumScore - static_cast<float>(std::max<std::int64_t>(
                                                               0, static_cast<std::int64_t>(ids->size()) - 3))
                                         : ContextBiasingConstants::defaultMinKeywordScore;
    for (const KeywordOccurrence& occurrence : findKeywordOccurrences(frames, *ids, true, threshold)) {
      detections.push_back({term, occurrence.score, static_cast<std::int64_t>(frames.size()),
                            occurrence.startFrame, occurrence.endFrame,
                            static_cast<double>(occurrence.startFrame) * frameDuration,
                            static_cast<double>(occurrence.endFrame) * frameDuration});
    }
  }
  return detections;
}

}  // namespace vocalframe::boosting::CtcKeywordSearch
