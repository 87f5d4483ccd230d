#include <gtest/gtest.h>

#include "itn/NemoTextProcessing.h"
#include "itn/itn.h"

namespace tavrin::itn {
namespace {

class BridgeTest : public ::testing::Test {
 protected:
  void TearDown() override { NemoTextProcessing::clearCustomRules(); }
};

TEST_F(BridgeTest, NormalisesThroughTheSharedLibrary) {
  EXPECT_EQ(NemoTextProcessing::normalize("twenty one"), "21");
  EXPECT_EQ(NemoTextProcessing::normalizeSentence("i have twenty one cats"), "i have 21 cats");
  EXPECT_EQ(NemoTextProcessing::normalizeSentenceWithMaxSpan("twenty one", 0), "20 1");
}

TEST_F(BridgeTest, InvalidUtf8ComesBackUnchanged) {
  const std::string invalid = "twenty \xff one";
  EXPECT_EQ(NemoTextProcessing::normalize(invalid), invalid);
  EXPECT_EQ(NemoTextProcessing::normalizeSentence(invalid), invalid);
}

TEST_F(BridgeTest, TextReachesTheLibraryUpToAnEmbeddedNul) {
  const std::string withNul("twenty one\0 cats", 16);
  EXPECT_EQ(NemoTextProcessing::normalize(withNul), "21");
}

TEST_F(BridgeTest, ManagesRules) {
  NemoTextProcessing::addCustomRule("tavrin", "Tavrin");
  NemoTextProcessing::addCustomRule("dao", "DAO");
  NemoTextProcessing::addCustomRule("open ai", "OpenAI");
  EXPECT_EQ(NemoTextProcessing::customRuleCount(), 3);
  EXPECT_EQ(NemoTextProcessing::normalizeSentence("tavrin and dao have four"), "Tavrin and DAO have 4");
  EXPECT_TRUE(NemoTextProcessing::removeCustomRule("TAVRIN"));
  EXPECT_FALSE(NemoTextProcessing::removeCustomRule("tavrin"));
  NemoTextProcessing::clearCustomRules();
  EXPECT_EQ(NemoTextProcessing::customRuleCount(), 0);
  EXPECT_EQ(NemoTextProcessing::version(), "0.1.0");
}

TEST(CInterfaceTest, RejectsUnusableArguments) {
  EXPECT_EQ(itn_normalize(nullptr), nullptr);
  EXPECT_EQ(itn_normalize_sentence(nullptr), nullptr);
  EXPECT_EQ(itn_normalize_sentence_with_max_span(nullptr, 3), nullptr);
  const char* invalid[] = {"\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf"};
  for (const char* text : invalid) EXPECT_EQ(itn_normalize(text), nullptr) << "bytes: " << text;
  itn_add_custom_rule("\xff", "x");
  itn_add_custom_rule("x", "\xff");
  EXPECT_EQ(itn_custom_rule_count(), 0u);
  EXPECT_FALSE(itn_remove_custom_rule("\xff"));
  itn_free_string(nullptr);
}

TEST(CInterfaceTest, EmptyTextGivesAFreshEmptyString) {
  char* result = itn_normalize("");
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, "");
  itn_free_string(result);
  EXPECT_EQ(itn_version(), itn_version());
}

}  // namespace
}  // namespace tavrin::itn
