#include "foundation/ReaderWords.h"

#include <algorithm>
#include <iterator>

#include "foundation/UnicodeText.h"

namespace tavrin::foundation {

std::vector<std::size_t> readerWordStarts(std::u16string_view text) {
  std::vector<std::size_t> sentences{0};
  for (const TextBreak& sentenceEnd : textBreaks(text, TextBreakKind::sentence))
    if (sentenceEnd.offset < text.size()) sentences.push_back(sentenceEnd.offset);
  std::vector<std::size_t> laterWords;  // each word's start but the first word's of its sentence
  auto nextSentence = sentences.begin() + 1;
  bool sentenceHasWord = false;
  std::size_t segmentStart = 0;
  for (const TextBreak& segmentEnd : textBreaks(text, TextBreakKind::word)) {
    for (; nextSentence != sentences.end() && *nextSentence <= segmentStart; ++nextSentence)
      sentenceHasWord = false;
    if (segmentEnd.afterWord) {
      if (sentenceHasWord) laterWords.push_back(segmentStart);
      sentenceHasWord = true;
    }
    segmentStart = segmentEnd.offset;
  }
  std::vector<std::size_t> starts;
  std::ranges::set_union(sentences, laterWords, std::back_inserter(starts));
  return starts;
}

std::optional<std::size_t> readerWordStartBetween(std::u16string_view text, std::size_t from,
                                                  std::size_t to) {
  const std::vector<std::size_t> starts = readerWordStarts(text);
  const auto first = std::ranges::upper_bound(starts, std::min(from, to));
  const auto last = std::ranges::lower_bound(starts, std::max(from, to));
  if (first >= last) return std::nullopt;
  return to > from ? *first : *std::prev(last);
}

TextRange wordAround(std::u16string_view text, std::size_t offset) {
  if (text.empty()) return {offset, 0};
  const std::size_t at = std::min(offset, text.size() - 1);
  const std::vector<TextBreak> breaks = textBreaks(text, TextBreakKind::word);
  const auto end = std::ranges::upper_bound(breaks, at, {}, &TextBreak::offset);
  const std::size_t start = end == breaks.begin() ? 0 : std::prev(end)->offset;
  return {start, end->offset - start};
}

}  // namespace tavrin::foundation
