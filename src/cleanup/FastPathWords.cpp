#include "cleanup/FastPathWords.h"

namespace tavrin::cleanup::FastPathWords {

const WordSet& fillerWords() {
  static const WordSet set{"uh", "um"};
  return set;
}

const WordSet& numberWords() {
  static const WordSet set{"zero",     "one",      "two",     "three",     "four",     "five",     "six",
                           "seven",    "eight",    "nine",    "ten",       "eleven",   "twelve",   "thirteen",
                           "fourteen", "fifteen",  "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
                           "thirty",   "forty",    "fifty",   "sixty",     "seventy",  "eighty",   "ninety",
                           "hundred",  "thousand", "million", "billion"};
  return set;
}

const WordSet& currencyWords() {
  static const WordSet set{"dollars", "cents", "euros", "pounds"};
  return set;
}

const WordSet& monthWords() {
  static const WordSet set{"january", "february", "march",     "april",   "may",      "june",
                           "july",    "august",   "september", "october", "november", "december"};
  return set;
}

const WordSet& timeWords() {
  static const WordSet set{"a.m.", "p.m.", "o'clock", "midnight", "noon"};
  return set;
}

const WordSet& unitWords() {
  static const WordSet set{"percent", "degrees"};
  return set;
}

bool isNumberDateTimeWord(std::string_view word) {
  return numberWords().contains(word) || currencyWords().contains(word) || monthWords().contains(word) ||
         timeWords().contains(word) || unitWords().contains(word);
}

}  // namespace tavrin::cleanup::FastPathWords
