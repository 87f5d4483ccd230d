#pragma once
// Cuts text into sentences. Built on ICU's sentence break rules with abbreviation
// suppression, plus a rule of our own for dictated text: a sentence also ends at
// ".", "!" or "?" followed by white space when the next sentence starts in lower case
// ("hello there. see you soon" is two sentences). Any thread.

#include <vector>

#include "cleanup/TextSupport.h"

namespace tavrin::cleanup {

class SentenceTokenizer {
 public:
  virtual ~SentenceTokenizer() = default;
  // Ranges that cover the text in order; each includes its trailing white space.
  virtual std::vector<text::ByteRange> sentenceRanges(std::string_view text) const = 0;

  // The tokenizer clean-up uses.
  static const SentenceTokenizer& standard();
};

}  // namespace tavrin::cleanup
