#include "cleanup/DeterministicFastPathV2.h"

#include <set>

#include "cleanup/FastPathWords.h"
#include "cleanup/LanguageRecognizer.h"
#include "cleanup/TextSupport.h"
#include "cleanup/TranscriptShape.h"

namespace tavrin::cleanup::DeterministicFastPathV2 {

namespace {

const std::set<AppCategory>& punctuatedCategories() {
  static const std::set<AppCategory> set{AppCategory::email, AppCategory::notes, AppCategory::docs,
                                         AppCategory::browser, AppCategory::other};
  return set;
}

bool isNoisy(std::string_view token) {
  if (token.find("\uFFFD") != std::string_view::npos) return true;
  if (foundation::graphemeCount(token) >= 33) return true;
  size_t punctuation = 0;
  for (char32_t c : text::scalars(token)) punctuation += text::isPunctuation(c) ? 1 : 0;
  if (punctuation >= 5) return true;
  return token.find('_') != std::string_view::npos && token.find('/') != std::string_view::npos;
}

}  // namespace

Decision evaluate(std::string_view text, std::optional<float> confidence, AppCategory category,
                  bool isCommandMode, bool hasProtectedSpans) {
  using namespace FastPathWords;
  if (isCommandMode) return Decision::blocked(BlockReason::commandMode);
  if (hasProtectedSpans) return Decision::blocked(BlockReason::structuredText);
  if (!confidence || *confidence < 0.85f) return Decision::blocked(BlockReason::lowConfidence);
  if (category == AppCategory::canvas || category == AppCategory::terminal) {
    return Decision::blocked(BlockReason::complexCategory);
  }
  const std::string_view trimmedText = foundation::trimmed(text);
  const std::vector<std::string_view> tokens = text::splitAtWhiteSpace(trimmedText);
  if (tokens.size() >= 25) return Decision::blocked(BlockReason::tooLong);
  if (TranscriptShape::paragraphs(trimmedText).size() >= 3)
    return Decision::blocked(BlockReason::tooManyParagraphs);

  const std::string lower = foundation::lowercased(trimmedText);
  const std::vector<std::string_view> words = text::splitAtWhiteSpace(lower);
  for (std::string_view word : words) {
    if (fillerWords().contains(word)) return Decision::blocked(BlockReason::fillerWords);
  }
  if (containsAny(lower, kCorrectionMarkers)) return Decision::blocked(BlockReason::correctionMarker);
  if (containsAny(lower, kFormattingCommands)) return Decision::blocked(BlockReason::formattingCommand);
  if (startsWithAny(lower, kListPrefixes)) return Decision::blocked(BlockReason::listMarker);
  for (std::string_view word : words) {
    if (isNumberDateTimeWord(word)) return Decision::blocked(BlockReason::numberDateTimeWord);
  }
  if (TranscriptShape::hasMixedScript(trimmedText)) return Decision::blocked(BlockReason::mixedScript);
  for (std::string_view token : tokens) {
    if (isNoisy(foundation::trimmed(token))) return Decision::blocked(BlockReason::noisyToken);
  }
  if (LanguageRecognizer::standard().dominantLanguage(trimmedText) != "en") {
    return Decision::blocked(BlockReason::nonEnglish);
  }
  return Decision::eligible(format(trimmedText, category));
}

std::string format(std::string_view text, AppCategory category) {
  const bool hasSentenceMarks = text.find_first_of("\n.!?") != std::string_view::npos;
  const std::string capitalized = hasSentenceMarks ? TranscriptShape::capitalizeSentences(text)
                                                   : TranscriptShape::capitalizeFirstWord(text);
  return TranscriptShape::appendTerminalPunctuation(capitalized, category, punctuatedCategories());
}

}  // namespace tavrin::cleanup::DeterministicFastPathV2
