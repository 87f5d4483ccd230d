#include "speech/boosting/BKTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "foundation/UnicodeText.h"
#include "speech/foundation/StringUtils.h"

namespace vocalframe::boosting {
namespace {

std::vector<CustomVocabularyTerm> termsOf(const std::vector<std::string>& texts) {
  std::vector<CustomVocabularyTerm> terms;
  for (const auto& text : texts) terms.emplace_back(text);
  return terms;
}

using Hit = std::tuple<std::string, std::string, std::int64_t>;

std::vector<Hit> sorted(const std::vector<BKTree::SearchResult>& results) {
  std::vector<Hit> hits;
  for (const auto& r : results) hits.emplace_back(r.term.text, r.normalizedText, r.distance);
  std::sort(hits.begin(), hits.end());
  return hits;
}

TEST(BKTreeTest, EmptyTreeFindsNothing) {
  const BKTree tree({});
  EXPECT_TRUE(tree.isEmpty());
  EXPECT_EQ(tree.termCount(), 0);
  EXPECT_TRUE(tree.search("anything", 10).empty());
}

TEST(BKTreeTest, SearchLowercasesTheQueryAndKeepsDuplicates) {
  const BKTree tree(termsOf({"Kubernetes", "kubernetes", "Zoë", "\xF0\x9F\x9A\x80rocket"}));
  EXPECT_EQ(tree.termCount(), 4);
  EXPECT_EQ(sorted(tree.search("KUBERNETES", 0)),
            (std::vector<Hit>{{"Kubernetes", "kubernetes", 0}, {"kubernetes", "kubernetes", 0}}));
  // Accented letters and emoji count as one character each.
  EXPECT_EQ(sorted(tree.search("zoe", 1)), (std::vector<Hit>{{"Zoë", "zoë", 1}}));
  EXPECT_EQ(sorted(tree.search("rocket", 1)),
            (std::vector<Hit>{{"\xF0\x9F\x9A\x80rocket", "\xF0\x9F\x9A\x80rocket", 1}}));
}

// Every search agrees with measuring every term, on random vocabularies that hold
// duplicates, case variants and many equal distances.
TEST(BKTreeTest, SearchAgreesWithALinearScan) {
  std::mt19937 random(7);
  const std::string alphabet = "abcAB";
  const auto randomText = [&](std::size_t maxLength) {
    std::string text;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, maxLength)(random);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> texts;
    for (int i = 0; i < 30; ++i) texts.push_back(randomText(6));
    const auto terms = termsOf(texts);
    const BKTree tree(terms);
    for (int query = 0; query < 20; ++query) {
      const std::string text = randomText(7);
      const std::int64_t maxDistance = static_cast<std::int64_t>(random() % 4);
      std::vector<Hit> expected;
      for (const auto& term : terms) {
        const std::int64_t d = foundation::StringUtils::levenshteinDistance(
            tavrin::foundation::lowercased(text), term.textLowercased);
        if (d <= maxDistance) expected.emplace_back(term.text, term.textLowercased, d);
      }
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(sorted(tree.search(text, maxDistance)), expected) << text << " within " << maxDistance;
    }
  }
}

}  // namespace
}  // namespace vocalframe::boosting
