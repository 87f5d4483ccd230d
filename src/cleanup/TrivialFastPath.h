#pragma once
// The narrowest fast path: a short, plain transcript for a chat window, a browser or
// an unclassified application is inserted unchanged, with at most a final mark added.
// Anything that looks like a number, date, address, correction, list or formatting
// command blocks it. Pure function; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/AppCategory.h"
#include "cleanup/FastPathDecision.h"
#include "foundation/JsonEnum.h"

namespace tavrin::cleanup::TrivialFastPath {

enum class BlockReason {
  commandMode,
  lowConfidence,
  tooLong,
  complexCategory,
  customVocabulary,
  fillerWords,
  stutterRepeat,
  correctionMarker,
  formattingCommand,
  listMarker,
  structuredText,
  numberDateTimeWord
};

TAVRIN_JSON_ENUM(BlockReason, commandMode, lowConfidence, tooLong, complexCategory, customVocabulary,
                 fillerWords, stutterRepeat, correctionMarker, formattingCommand, listMarker, structuredText,
                 numberDateTimeWord)

inline std::string_view rawValue(BlockReason reason) { return foundation::wireValue(reason); }

using Decision = FastPathDecision<BlockReason>;

// The caller passes other when no category was captured.
Decision classify(std::string_view text, std::optional<float> confidence, AppCategory category,
                  bool isCommandMode);

// Three spoken digit words in a row (punctuation counts against a word).
bool hasSpokenDigitRun(const std::vector<std::string_view>& words);
// Two words said twice over ("I think I think").
bool hasRepeatedWordPair(const std::vector<std::string_view>& words);

}  // namespace tavrin::cleanup::TrivialFastPath
