#include "cleanup/SentenceTokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <unordered_set>

namespace tavrin::cleanup {

namespace {

// Letters with dots between them, at least two: "u.s", "a.m", "e.g".
bool isDottedInitialism(std::string_view word) {
  size_t letters = 0;
  for (size_t i = 0; i < word.size();) {
    if (letters > 0 && word[i++] != '.') return false;
    if (i == word.size() || !text::isLetter(text::nextScalar(word, i))) return false;
    ++letters;
  }
  return letters >= 2;
}

// Words that end in "." without ending a sentence: titles and a few other abbreviations,
// and dotted initialisms. Ordinary short words ("no", "so", "a") end sentences.
bool isAbbreviation(std::string_view wordBeforeDot) {
  static const std::unordered_set<std::string_view> kAbbreviations{
      "mr", "mrs", "ms", "dr", "prof", "sr", "jr", "st", "vs", "etc", "approx", "inc", "ltd"};
  const std::string lower = foundation::lowercased(wordBeforeDot);
  return kAbbreviations.contains(lower) || isDottedInitialism(lower);
}

// Whether the text before `end` finishes with an abbreviation and its dot, spaces after it
// allowed (a line break after it still ends the sentence).
bool endsWithAbbreviation(std::string_view text, size_t end) {
  std::string_view before = text::trimScalars(text.substr(0, end), text::isSpaceOrTab);
  if (!before.ends_with('.')) return false;
  before.remove_suffix(1);
  size_t wordStart = before.size();
  while (wordStart > 0 && !foundation::isWhitespace(static_cast<unsigned char>(before[wordStart - 1])))
    --wordStart;
  return isAbbreviation(text::trimPunctuation(before.substr(wordStart)));
}

bool isClosingMark(char32_t c) {
  return c == U'"' || c == U'\'' || c == U')' || c == U']' || c == U'\u201D' || c == U'\u2019';
}

// Offsets inside [begin, end) where a lower-case sentence starts after a terminal mark.
void addLowercaseStarts(std::string_view text, size_t begin, size_t end, std::vector<size_t>& starts) {
  for (size_t i = begin; i < end;) {
    const size_t markAt = i;
    const char32_t c = text::nextScalar(text, i);
    if (c != U'.' && c != U'!' && c != U'?') continue;
    size_t j = i;
    while (j < end) {
      size_t k = j;
      if (!isClosingMark(text::nextScalar(text, k))) break;
      j = k;
    }
    size_t afterSpace = j;
    while (afterSpace < end) {
      size_t k = afterSpace;
      if (!foundation::isWhitespace(text::nextScalar(text, k))) break;
      afterSpace = k;
    }
    if (afterSpace == j || afterSpace >= end) continue;
    size_t k = afterSpace;
    if (!text::isLowercaseLetter(text::nextScalar(text, k))) continue;
    if (c == U'.') {
      size_t wordStart = markAt;
      while (wordStart > begin && !foundation::isWhitespace(static_cast<unsigned char>(text[wordStart - 1])))
        --wordStart;
      if (isAbbreviation(text::trimPunctuation(text.substr(wordStart, markAt - wordStart)))) continue;
    }
    starts.push_back(afterSpace);
  }
}

class IcuSentenceTokenizer final : public SentenceTokenizer {
 public:
  std::vector<text::ByteRange> sentenceRanges(std::string_view input) const override {
    std::vector<text::ByteRange> ranges;
    if (input.empty()) return ranges;
    std::vector<size_t> boundaries = icuBoundaries(input);
    // ICU keeps some titles together; the ones it splits after are joined again here.
    std::erase_if(boundaries, [&](size_t at) {
      return at != 0 && at != input.size() && endsWithAbbreviation(input, at);
    });
    std::vector<size_t> all;
    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
      all.push_back(boundaries[i]);
      addLowercaseStarts(input, boundaries[i], boundaries[i + 1], all);
    }
    all.push_back(input.size());
    for (size_t i = 0; i + 1 < all.size(); ++i) {
      const text::ByteRange range{all[i], all[i + 1]};
      // White space between sentences belongs to the sentence before it.
      if (!ranges.empty() && foundation::trimmed(input.substr(range.begin, range.size())).empty()) {
        ranges.back().end = range.end;
      } else {
        ranges.push_back(range);
      }
    }
    return ranges;
  }

 private:
  static std::vector<size_t> icuBoundaries(std::string_view input) {
    icu::BreakIterator* iterator = threadIterator();
    UErrorCode status = iterator != nullptr ? U_ZERO_ERROR : U_MISSING_RESOURCE_ERROR;
    UText* utext = utext_openUTF8(nullptr, input.data(), static_cast<int64_t>(input.size()), &status);
    std::vector<size_t> boundaries;
    if (U_SUCCESS(status)) {
      iterator->setText(utext, status);
      for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE && U_SUCCESS(status);
           at = iterator->next()) {
        boundaries.push_back(static_cast<size_t>(at));
      }
    }
    utext_close(utext);
    if (boundaries.size() < 2) boundaries = {0, input.size()};
    return boundaries;
  }

  // Building the iterator reads the locale's abbreviation list each time (well over 100 µs),
  // so each thread builds one once and keeps it; an iterator is not shared between threads.
  static icu::BreakIterator* threadIterator() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::BreakIterator> built(
          icu::BreakIterator::createSentenceInstance(icu::Locale("en_US@ss=standard"), status));
      if (U_FAILURE(status)) built.reset();
      return built;
    }();
    return iterator.get();
  }
};

}  // namespace

const SentenceTokenizer& SentenceTokenizer::standard() {
  static const IcuSentenceTokenizer tokenizer;
  return tokenizer;
}

}  // namespace tavrin::cleanup
