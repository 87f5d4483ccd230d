#include "cleanup/SentenceTokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <unordered_set>

namespace tavrin::cleanup {

namespace {

// Words that end in "." without ending a sentence.
bool isAbbreviation(std::string_view wordBeforeDot) {
  static const std::unordered_set<std::string_view> kAbbreviations{
      "mr", "mrs", "ms",  "dr",  "prof",   "sr", "jr",  "st",
      "vs", "etc", "e.g", "i.e", "approx", "no", "inc", "ltd"};
  const std::string lower = foundation::lowercased(wordBeforeDot);
  return foundation::graphemeCount(lower) == 1 || kAbbreviations.contains(lower);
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
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale("en_US@ss=standard");
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createSentenceInstance(locale, status));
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
};

}  // namespace

const SentenceTokenizer& SentenceTokenizer::standard() {
  static const IcuSentenceTokenizer tokenizer;
  return tokenizer;
}

}  // namespace tavrin::cleanup
