#include "itn/Text.h"

#include <gtest/gtest.h>

namespace tavrin::itn {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimWhitespace("\u00a0\u3000 a b\u2028\t"), "a b");
  EXPECT_EQ(trimWhitespace(" \u205f "), "");
  EXPECT_EQ(trimWhitespace("\u200b x"), "\u200b x");  // zero width space is no white space
}

TEST(TextTest, SplitsAtRunsOfWhiteSpace) {
  const auto words = splitWords(" one\u00a0two \t three\u2003");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "one");
  EXPECT_EQ(words[1], "two");
  EXPECT_EQ(words[2], "three");
}

TEST(TextTest, LowerCasesWithTheFullMapping) {
  EXPECT_EQ(lowerCase("HeLLo"), "hello");
  EXPECT_EQ(lowerCase("ÉCOLE"), "école");
  EXPECT_EQ(lowerCase("İ"), "i\u0307");      // one character becomes two
  EXPECT_EQ(lowerCase("a\xff"), "a\uFFFD");  // never half a sequence
  EXPECT_EQ(upperCaseFirst("straße"), "Straße");
  EXPECT_EQ(upperCaseFirst("ßa"), "SSa");
}

TEST(TextTest, MapsLowerCasedPositionsBack) {
  const std::string_view typed = "İX at";
  const std::string lower = lowerCase(typed);
  EXPECT_EQ(originalOffset(typed, lower.find(" at")), 3u);
  EXPECT_EQ(originalSuffix(typed, 3), " at");
  EXPECT_EQ(originalSuffix("İ", 1), "");
}

TEST(TextTest, ValidatesUtf8) {
  EXPECT_TRUE(isValidUtf8("plain é 日本"));
  EXPECT_FALSE(isValidUtf8("\xe6\x97"));
  EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));
  EXPECT_EQ(digitsOnly("a1b٢3"), "13");
}

}  // namespace
}  // namespace tavrin::itn
