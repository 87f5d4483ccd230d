#include "itn/Text.h"

#include <gtest/gtest.h>

namespace tavrin::itn {
namespace {

TEST(TextTest, SplitsAtRunsOfUnicodeWhiteSpace) {
  // U+00A0 and U+2003 are white space; the zero width space U+200B is not.
  const auto words = splitWords(" one\u00a0two \t three\u2003\u200bfour ");
  const std::vector<std::string_view> expected{"one", "two", "three", "\u200bfour"};
  EXPECT_EQ(words, expected);
  EXPECT_TRUE(splitWords(" \t ").empty());
}

TEST(TextTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimWhitespace("\u00a0\u3000 a b\u2028\t"), "a b");
  EXPECT_EQ(trimWhitespace(" \u205f "), "");
}

TEST(TextTest, UpperCasesTheFirstCharacterOnly) {
  EXPECT_EQ(upperCaseFirst("straße"), "Straße");
  EXPECT_EQ(upperCaseFirst("ßa"), "SSa");
  EXPECT_EQ(upperCaseFirst(""), "");
}

TEST(TextTest, MapsLowerCasedPositionsBack) {
  const std::string_view typed = "İX at";  // İ lower-cases to two characters
  const std::string lower = lowercased(typed);
  EXPECT_EQ(originalOffset(typed, lower.find(" at")), 3u);
  EXPECT_EQ(originalSuffix(typed, 3), " at");
  EXPECT_EQ(originalSuffix("İ", 1), "");
}

TEST(TextTest, KeepsOnlyAsciiDigits) { EXPECT_EQ(digitsOnly("a1b٢3"), "13"); }

TEST(TextTest, StripsRepeatedPieces) {
  EXPECT_EQ(stripLeadingRepeats("and and five", "and "), "five");
  EXPECT_EQ(stripTrailingRepeats("five cents cents", " cents"), "five");
  const std::vector<std::string_view> pieces{"", "a", ""};
  EXPECT_EQ(splitAll(" to a to ", " to "), pieces);
}

}  // namespace
}  // namespace tavrin::itn
