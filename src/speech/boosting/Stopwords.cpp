#include <string_view>
#include <unordered_set>

#include "speech/boosting/VocabularyRescorer.h"

namespace vocalframe::boosting {

// Common English words a vocabulary term must never replace on their own.
bool VocabularyRescorer::isStopword(std::string_view normalizedWord) {
  static const std::unordered_set<std::string_view> stopwords = {
      "a",      "an",      "the",   "some",  "any",  "no",   "every", "each",    "all",   "and",   "or",
      "but",    "so",      "if",    "then",  "than", "as",   "in",    "on",      "at",    "to",    "for",
      "of",     "with",    "by",    "from",  "up",   "down", "out",   "about",   "into",  "over",  "after",
      "before", "between", "under", "is",    "are",  "was",  "were",  "be",      "been",  "being", "am",
      "have",   "has",     "had",   "do",    "does", "did",  "will",  "would",   "can",   "could", "go",
      "goes",   "went",    "come",  "comes", "came", "get",  "got",   "take",    "took",  "make",  "made",
      "say",    "said",    "see",   "saw",   "know", "knew", "think", "thought", "i",     "you",   "he",
      "she",    "it",      "we",    "they",  "me",   "him",  "her",   "us",      "them",  "my",    "your",
      "his",    "its",     "our",   "their", "this", "that", "these", "those",   "who",   "what",  "which",
      "where",  "when",    "how",   "why",   "just", "also", "only",  "even",    "still", "now",   "here",
      "there",  "very",    "well",  "back",  "way",  "own",  "new",   "old",     "good",  "great", "first",
      "last"};
  return stopwords.contains(normalizedWord);
}

}  // namespace vocalframe::boosting
