#pragma once
// The wider fast path: lets transcripts of up to 24 words and two paragraphs skip
// language-model formatting when nothing in them needs a model, and formats them
// itself with capitalisation and terminal punctuation. Pure function; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "cleanup/AppCategory.h"
#include "cleanup/FastPathDecision.h"
#include "foundation/JsonEnum.h"

namespace tavrin::cleanup::DeterministicFastPathV2 {

enum class BlockReason {
  commandMode,
  lowConfidence,
  tooLong,
  tooManyParagraphs,
  complexCategory,
  structuredText,
  fillerWords,
  correctionMarker,
  formattingCommand,
  listMarker,
  numberDateTimeWord,
  nonEnglish,
  mixedScript,
  noisyToken
};

TAVRIN_JSON_ENUM(BlockReason, commandMode, lowConfidence, tooLong, tooManyParagraphs, complexCategory,
                 structuredText, fillerWords, correctionMarker, formattingCommand, listMarker,
                 numberDateTimeWord, nonEnglish, mixedScript, noisyToken)

inline std::string_view rawValue(BlockReason reason) { return foundation::wireValue(reason); }

using Decision = FastPathDecision<BlockReason>;

// hasProtectedSpans: the structured span guard put parts of the transcript behind
// placeholders. The caller passes other when no category was captured.
Decision evaluate(std::string_view text, std::optional<float> confidence, AppCategory category,
                  bool isCommandMode, bool hasProtectedSpans);

// The eligible output: sentence starts capitalised, then a final mark for the
// categories that take one (email, notes, docs, browser, other).
std::string format(std::string_view text, AppCategory category);

}  // namespace tavrin::cleanup::DeterministicFastPathV2
