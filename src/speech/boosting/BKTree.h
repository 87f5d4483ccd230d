#pragma once
// A metric tree (Burkhard-Keller) over vocabulary terms keyed by edit distance of
// their lower-cased texts, so that the terms within a few edits of a transcript
// word are found without measuring every term. Built once, then only searched; an
// immutable value usable from any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/boosting/CustomVocabulary.h"

namespace vocalframe::boosting {

class BKTree {
 public:
  struct SearchResult {
    CustomVocabularyTerm term;
    std::string normalizedText;
    std::int64_t distance = 0;
  };

  explicit BKTree(const std::vector<CustomVocabularyTerm>& terms);

  // Every stored term within `maxDistance` edits of the lower-cased query, in no
  // particular order.
  std::vector<SearchResult> search(std::string_view query, std::int64_t maxDistance) const;
  bool isEmpty() const { return !root_.has_value(); }
  std::int64_t termCount() const { return termCount_; }

 private:
  struct Node {
    CustomVocabularyTerm term;
    std::string normalizedText;
    // At most one child per distance; each holds its subtree by value.
    std::map<std::int64_t, Node> children;
  };
  struct Entry {
    const CustomVocabularyTerm* term;
    const std::string* key;
  };

  static std::optional<Node> build(const std::vector<Entry>& entries);

  std::optional<Node> root_;
  std::int64_t termCount_ = 0;
};

}  // namespace vocalframe::boosting
