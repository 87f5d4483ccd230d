#include "pipeline/ParakeetVocabulary.h"

#include <gtest/gtest.h>

namespace tavrin::pipeline::vocabulary {
namespace {

using Terms = std::vector<std::string>;

TEST(ParakeetVocabularyTest, LimitedListAndSignature) {
  Terms many;
  for (int i = 0; i < 300; ++i) many.push_back("term" + std::to_string(i));
  const auto limited = limitedTerms(many);
  ASSERT_EQ(limited.size(), 256u);
  EXPECT_EQ(limited.back(), "term255");
  EXPECT_EQ(limitedTerms({"Orbit", "orbit ", "  New   York "}), (Terms{"Orbit", "New York"}));
  EXPECT_EQ(signature({"Orbit", "New York"}), "Orbit\x1fNew York");
  EXPECT_EQ(signature({}), "");
}

TEST(ParakeetVocabularyTest, HighRiskTermsAreShortSingleWords) {
  EXPECT_EQ(highRiskTerms({"Kube", "k8s", "Kilimanjaro", "New York", "héllo", "abcdef"}),
            (Terms{"Kube", "k8s", "héllo"}));
}

TEST(ParakeetVocabularyTest, AliasesSpellTermsApart) {
  struct Case {
    const char* term;
    Terms expected;
  };
  for (const Case& c : {Case{"myWidget", {"my widget", "mywidget"}}, Case{"XR-7b", {"xr 7b", "xr-7b"}},
                        Case{"Orbit", {"orbit"}}, Case{"orbit", {}}, Case{"  ", {}},
                        Case{"snake_case.name", {"snake case name"}}})
    EXPECT_EQ(aliases(c.term), c.expected) << c.term;
}

TEST(ParakeetVocabularyTest, FalsePositivesAreRevertedWordByWord) {
  const std::set<std::string> risky = {"kube"};
  struct Case {
    const char* boosted;
    const char* base;
    const char* expected;
  };
  for (const Case& c : {Case{"pay the Kube fee", "pay the cube fee", "pay the cube fee"},
                        Case{"pay the Kube fee", "pay the cube fee now", "pay the Kube fee"},
                        Case{"pay  the Kube", "pay the kube", "pay  the Kube"},
                        Case{"pay the Kube", "pay the Kubes", "pay the Kubes"}, Case{"", "", ""}})
    EXPECT_EQ(revertFalsePositiveReplacements(c.boosted, c.base, risky, kFalsePositiveSimilarity), c.expected)
        << c.boosted;
  EXPECT_EQ(revertFalsePositiveReplacements("pay the Kube fee", "pay the cube fee", {}, 0.9f),
            "pay the Kube fee");
}

TEST(ParakeetVocabularyTest, EditSimilarityByCharacters) {
  EXPECT_FLOAT_EQ(normalizedEditSimilarity("cube", "Kube"), 0.75f);
  EXPECT_FLOAT_EQ(normalizedEditSimilarity("", ""), 1.0f);
  EXPECT_FLOAT_EQ(normalizedEditSimilarity("", "a"), 0.0f);
  EXPECT_FLOAT_EQ(normalizedEditSimilarity("ÉTÉ", "été"), 1.0f);
  EXPECT_EQ(termListText({}), "[]");
  EXPECT_EQ(termListText({"Kube", "k8s"}), R"(["Kube", "k8s"])");
}

}  // namespace
}  // namespace tavrin::pipeline::vocabulary
