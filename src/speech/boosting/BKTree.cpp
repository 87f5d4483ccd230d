#include "speech/boosting/BKTree.h"

#include <algorithm>

#include "foundation/UnicodeText.h"
#include "speech/foundation/StringUtils.h"

namespace vocalframe::boosting {
namespace {

std::int64_t distance(std::string_view first, std::string_view second) {
  return foundation::StringUtils::levenshteinDistance(first, second);
}

}  // namespace

BKTree::BKTree(const std::vector<CustomVocabularyTerm>& terms)
    : termCount_(static_cast<std::int64_t>(terms.size())) {
  std::vector<Entry> entries;
  entries.reserve(terms.size());
  for (const CustomVocabularyTerm& term : terms) entries.push_back({&term, &term.textLowercased});
  root_ = build(entries);
}

// The first entry becomes the node; the others are grouped by their distance to
// it, in list order, and each group becomes the child under that distance. This
// gives the tree that inserting the entries one by one would give.
std::optional<BKTree::Node> BKTree::build(const std::vector<Entry>& entries) {
  if (entries.empty()) return std::nullopt;
  Node node{*entries.front().term, *entries.front().key, {}};
  std::map<std::int64_t, std::vector<Entry>> groups;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    groups[distance(*entries[i].key, node.normalizedText)].push_back(entries[i]);
  }
  for (const auto& [d, group] : groups) node.children.emplace(d, *build(group));
  return node;
}

std::vector<BKTree::SearchResult> BKTree::search(std::string_view query, std::int64_t maxDistance) const {
  std::vector<SearchResult> results;
  if (!root_) return results;
  const std::string lowered = tavrin::foundation::lowercased(query);
  std::vector<const Node*> stack{&*root_};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    const std::int64_t d = distance(lowered, node->normalizedText);
    if (d <= maxDistance) results.push_back({node->term, node->normalizedText, d});
    const auto first = node->children.lower_bound(std::max<std::int64_t>(0, d - maxDistance));
    const auto last = node->children.upper_bound(d + maxDistance);
    for (auto child = first; child != last; ++child) stack.push_back(&child->second);
  }
  return results;
}

}  // namespace vocalframe::boosting
